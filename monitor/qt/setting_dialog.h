#pragma once
// The setting dialog: the IgnoreRotation check box.

#include <QDialog>
#include <optional>

namespace fanbench::monitor {

class SettingDialog : public QDialog {
    Q_OBJECT
  public:
    explicit SettingDialog(QWidget* parent = nullptr);

    // Runs the dialog modally; the check state (1 or 0), or nothing when not accepted.
    std::optional<int> choose(int current);
};

}  // namespace fanbench::monitor
