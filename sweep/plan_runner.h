#pragma once
// The one executor of Dutyramp's plans (the sweep, the start test, the hold): it takes
// the tester's reports on the receive thread, leaves out those that were on their way
// before the last command, hands the others to the plan and carries out what it decides:
// the commands, the progress and the table (through RunOutput), and the run's end.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

#include "seriallink/receive_worker.h"
#include "sweep/measurement.h"
#include "sweep/run_output.h"
#include "sweep/step_plan.h"

namespace fanbench::sweep {

class PlanRunner : public Measurement {
  public:
    using SendCommand = std::function<void(std::uint8_t)>;
    // Where the received stream stands, asked on the thread that calls onFrame.
    using InputProbe = std::function<seriallink::ReceiveWorker::Received()>;

    // With `input`, a report that had already arrived when a duty went out (it waited
    // while the output was held, say) is no answer to it: it is left out.
    PlanRunner(std::unique_ptr<StepPlan> plan, SendCommand send, std::FILE* progress,
               std::FILE* table, std::function<void()> onFinished, InputProbe input);
    ~PlanRunner() override;

    // Commands the first duty, printing nothing: sent before the receiver runs.
    void sendFirstDuty() override;
    // Prints the first progress. Reports that arrive before it wait until it is out, so
    // the progress reads in order; reports before either are none of the plan's.
    void announceFirstDuty() override;
    void onFrame(protocol::FrameView frame) override;
    void observeRows(RowObserver observer) override { observer_ = std::move(observer); }

    bool finished() const override { return finished_.load(std::memory_order_acquire); }
    int tableError() const override { return tableError_.load(std::memory_order_acquire); }
    unsigned reportsAccepted() const override {
        return reportsAccepted_.load(std::memory_order_acquire);
    }
    // The plan's findings, on a line of their own, and the status it asks for.
    int conclude(std::FILE* progress) override;
    // The status alone, for a run whose progress cannot be written to any more.
    int exitStatus() const { return plan_->exitStatus(); }
    std::vector<std::string> findings() const override { return plan_->findings(); }
    std::string tableHeader() const { return plan_->tableHeader(); }

  protected:
    StepPlan& plan() { return *plan_; }

  private:
    void command(int dutyIndex);
    void carryOut(const Decision& decision);

    std::unique_ptr<StepPlan> plan_;
    SendCommand send_;
    RunOutput output_;
    std::function<void()> onFinished_;
    InputProbe input_;
    RowObserver observer_;
    std::uint64_t staleUntil_ = 0;  // reports ending at or before this byte were waiting
    bool started_ = false;
    std::mutex startGate_;
    bool gateHeld_ = false;
    std::atomic<bool> finished_{false};
    std::atomic<int> tableError_{0};
    std::atomic<unsigned> reportsAccepted_{0};
};

}  // namespace fanbench::sweep
