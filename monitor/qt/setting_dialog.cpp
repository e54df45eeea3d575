#include "monitor/qt/setting_dialog.h"

#include <QCheckBox>
#include <QPushButton>

#include "monitor/qt/dialog_widgets.h"

namespace fanbench::monitor {

SettingDialog::SettingDialog(QWidget* parent) : QDialog(parent) {
    buildDialog(this, ui::kSettingDialog);
    connect(control<QPushButton>(this, ui::kOkButton), &QPushButton::clicked, this,
            &QDialog::accept);
    connect(control<QPushButton>(this, ui::kCancelButton), &QPushButton::clicked, this,
            &QDialog::reject);
    control<QPushButton>(this, ui::kOkButton)->setFocus();
}

std::optional<int> SettingDialog::choose(int current) {
    auto* check = control<QCheckBox>(this, ui::kIgnoreRotationCheck);
    // Only 1 turns the rule on, so only 1 shows as checked.
    check->setChecked(current == 1);
    if (exec() != QDialog::Accepted) return std::nullopt;
    return check->isChecked() ? 1 : 0;
}

}  // namespace fanbench::monitor
