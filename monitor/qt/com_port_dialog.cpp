/*
 * Builds the port dialog from its layout table and runs it modally. The port list is refilled on
 * every run and both lists start at the caller's choice. The indexes are read back only when the
 * user accepts.
 */
#include "monitor/qt/com_port_dialog.h"

#include <QComboBox>

#include "monitor/qt/dialog_widgets.h"

namespace fanbench::monitor {

ComPortDialog::ComPortDialog(QWidget* parent) : QDialog(parent) {
    buildDialog(this, ui::kComPortDialog);
    wireOkAndCancel(this);
}

std::optional<PortChoice> ComPortDialog::choose(PortChoice current,
                                                std::span<const std::string> portItems) {
    auto* baud = control<QComboBox>(this, ui::kBaudList);
    auto* port = control<QComboBox>(this, ui::kPortList);
    // Clearing first stops items from an earlier run from piling up.
    port->clear();
    for (const std::string& item : portItems) port->addItem(QString::fromStdString(item));
    baud->setCurrentIndex(current.baudSelection);
    port->setCurrentIndex(current.portSelection);
    if (exec() != QDialog::Accepted) return std::nullopt;
    return PortChoice{port->currentIndex(), baud->currentIndex()};
}

}  // namespace fanbench::monitor
