#pragma once
// The tee between the framer and a program's consumer: an accepted frame goes to the
// report log (when one is set), then on. A log can be set and taken while frames flow.

#include <memory>
#include <mutex>
#include <string>

#include "protocol/frame_assembler.h"
#include "reportlog/report_log.h"

namespace fanbench::reportlog {

class ReportTee : public protocol::FrameConsumer {
  public:
    explicit ReportTee(protocol::FrameConsumer& next) : next_(next) {}

    // Called on the receive thread; queues the frame for the log's own thread.
    void onFrame(protocol::FrameView frame) override;
    // A mark in the log after the frames queued so far (see ReportLog::addMark); nothing
    // when no log is set.
    void mark(std::string text);

    // Logs from now on to `log`, naming COM `comPort` in its lines.
    void set(std::unique_ptr<ReportLog> log, int comPort);
    // Ends logging; the log returned writes what it has and closes when it goes.
    std::unique_ptr<ReportLog> take();
    bool active() const;
    void setComPort(int comPort);

  private:
    protocol::FrameConsumer& next_;
    mutable std::mutex mutex_;
    std::unique_ptr<ReportLog> log_;
    int comPort_ = 0;
};

}  // namespace fanbench::reportlog
