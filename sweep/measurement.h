#pragma once
// What the run loop needs of a measurement (the sweep, the start test or the hold, each
// a plan in a PlanRunner): it paces itself by the reports it is given on the receive
// thread; the run loop waits for it to finish, watching q, signals and the device, and
// then sets 0 %.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "protocol/frame_assembler.h"
#include "sweeptable/sweep_table.h"

namespace fanbench::sweep {

class Measurement : public protocol::FrameConsumer {
  public:
    // Owned and deleted as a Measurement by the run loop.
    virtual ~Measurement() = default;

    // Commands the first duty, printing nothing: sent before the receiver runs.
    virtual void sendFirstDuty() = 0;
    // Prints the first progress; reports that arrive before it wait until it is out.
    virtual void announceFirstDuty() = 0;
    virtual bool finished() const = 0;
    // The error number of the first table row that could not be written, else 0.
    virtual int tableError() const = 0;
    virtual unsigned reportsAccepted() const = 0;
    // After the run loop, with the fan at 0 %: what the measurement found, on `progress`;
    // the exit status it asks for (0 when it has nothing to add).
    virtual int conclude(std::FILE* progress) {
        (void)progress;
        return 0;
    }
    // What conclude() says, a line each, as the results store keeps it.
    virtual std::vector<std::string> findings() const { return {}; }
    // Each row as the results store keeps it (see sweeptable/measurement_rows.h), called
    // on the receive thread once the row is written to the table.
    using RowObserver = std::function<void(const sweeptable::TableRow&)>;
    virtual void observeRows(RowObserver observer) = 0;
};

}  // namespace fanbench::sweep
