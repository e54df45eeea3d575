#pragma once
// The port dialog: the ports offered and the (fixed) baud rate.

#include <QDialog>
#include <optional>

#include "monitor/core/monitor_view.h"

namespace fanbench::monitor {

class ComPortDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ComPortDialog(QWidget* parent = nullptr);

    // Runs the dialog modally from `current`; the choice, or nothing when not accepted.
    std::optional<PortChoice> choose(PortChoice current, std::span<const std::string> portItems);
};

}  // namespace fanbench::monitor
