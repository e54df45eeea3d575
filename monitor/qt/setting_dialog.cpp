#include "monitor/qt/setting_dialog.h"

#include <QCheckBox>

#include "monitor/qt/dialog_widgets.h"

namespace fanbench::monitor {

SettingDialog::SettingDialog(QWidget* parent) : QDialog(parent) {
    buildDialog(this, ui::kSettingDialog);
    wireOkAndCancel(this);
}

std::optional<int> SettingDialog::choose(int current) {
    auto* check = control<QCheckBox>(this, ui::kIgnoreRotationCheck);
    // Only 1 turns the rule on, so only 1 shows as checked.
    check->setChecked(current == 1);
    if (exec() != QDialog::Accepted) return std::nullopt;
    return check->isChecked() ? 1 : 0;
}

}  // namespace fanbench::monitor
