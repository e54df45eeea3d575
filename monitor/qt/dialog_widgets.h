#pragma once
// Builds one of the monitor's fixed-layout dialogs from its table in the core: every
// control at its dialog-unit rectangle, in table (and so tab) order, each with its
// numeric ID as object name ("id1007"), so tests and tools find it as the user does.

#include <QString>
#include <QStringList>
#include <QWidget>

#include "monitor/core/monitor_ui.h"
#include "monitor/qt/dialog_units.h"

class QDialog;

namespace fanbench::monitor {

QString controlName(int id);
QString fromUtf8(std::string_view text);

// Sets the dialog font, caption and fixed client size, and creates the controls.
void buildDialog(QDialog* dialog, const ui::Dialog& layout);

// OK accepts and Cancel rejects; OK has the focus.
void wireOkAndCancel(QDialog* dialog);

// The control with `id` in `dialog`, as the widget type the table's kind makes.
template <typename Widget>
Widget* control(const QWidget* dialog, int id) {
    return dialog->findChild<Widget*>(controlName(id));
}

}  // namespace fanbench::monitor
