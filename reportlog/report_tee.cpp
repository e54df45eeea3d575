/*
 * Passes each frame on after queuing it to the report log, if one is set; one mutex guards the log
 * and the COM number, so set, take and mark may run while frames arrive.
 */
#include "reportlog/report_tee.h"

namespace fanbench::reportlog {

void ReportTee::onFrame(protocol::FrameView frame) {
    {
        std::lock_guard lock(mutex_);
        if (log_) log_->add(comPort_, frame);  // queues only: the disk is another thread's
    }
    // This runs outside the lock, so the consumer's work never holds up set, take or mark.
    next_.onFrame(frame);
}

void ReportTee::mark(std::string text) {
    std::lock_guard lock(mutex_);
    if (log_) log_->addMark(comPort_, std::move(text));
}

void ReportTee::set(std::unique_ptr<ReportLog> log, int comPort) {
    std::lock_guard lock(mutex_);
    log_ = std::move(log);
    comPort_ = comPort;
}

std::unique_ptr<ReportLog> ReportTee::take() {
    std::lock_guard lock(mutex_);
    return std::move(log_);
}

bool ReportTee::active() const {
    std::lock_guard lock(mutex_);
    return log_ != nullptr;
}

void ReportTee::setComPort(int comPort) {
    std::lock_guard lock(mutex_);
    comPort_ = comPort;
}

}  // namespace fanbench::reportlog
