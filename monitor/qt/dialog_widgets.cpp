/*
 * Turns a layout table into Qt widgets. Each control's dialog-unit rectangle is converted with
 * DialogUnits from the dialog font, and each control gets the widget type its kind calls for. Each
 * control with an ID is named from it, and control() later finds widgets by that name. Group
 * frames are lowered after all controls exist.
 */
#include "monitor/qt/dialog_widgets.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "monitor/qt/monitor_fonts.h"

namespace fanbench::monitor {

QString controlName(int id) {
    return QStringLiteral("id%1").arg(id);
}

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

namespace {

// Our Japanese fallback fonts run a little wider than the template's font: a
// left-aligned text grows to the right rather than clip.
QRect growToText(QRect area, int textWidth) {
    // Only widens the area, never narrows it; the height is kept.
    area.setWidth(std::max(area.width(), textWidth));
    return area;
}

QWidget* makeControl(QDialog* dialog, const DialogUnits& units, const ui::Control& c,
                     bool enterPressesFocused) {
    const QRect area = units.rect(c.rect.x, c.rect.y, c.rect.w, c.rect.h);
    const QString text = fromUtf8(c.text);
    switch (c.kind) {
        case ui::Kind::GroupBox: {
            auto* g = new QGroupBox(text, dialog);
            g->setGeometry(area);
            return g;
        }
        case ui::Kind::Label: {
            auto* l = new QLabel(text, dialog);
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // The size hint is taken after the text is set, so the label is at least as wide as
            // its text.
            l->setGeometry(growToText(area, l->sizeHint().width()));
            return l;
        }
        case ui::Kind::Display:
        case ui::Kind::StatusLine: {
            auto* l = new QLabel(dialog);
            l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            // A value display is right-aligned and the status line left-aligned, both centred
            // vertically in a sunken panel.
            l->setAlignment((c.kind == ui::Kind::Display ? Qt::AlignRight : Qt::AlignLeft) |
                            Qt::AlignVCenter);
            l->setGeometry(area);
            return l;
        }
        case ui::Kind::Button:
        case ui::Kind::DefaultButton: {
            auto* b = new QPushButton(text, dialog);
            // ui::takesEnterAndEscape: Enter presses the focused button, else the default.
            b->setAutoDefault(enterPressesFocused);
            b->setDefault(c.kind == ui::Kind::DefaultButton);
            b->setGeometry(area);
            return b;
        }
        case ui::Kind::DropDown:
        case ui::Kind::DropDownDisabled: {
            auto* combo = new QComboBox(dialog);
            for (const std::string& item : ui::listItems(c.id)) combo->addItem(fromUtf8(item));
            // The closed field is always 12 dialog units tall, whatever height the table gives.
            const int fieldHeight = units.y(12);
            combo->setGeometry(area.x(), area.y(), area.width(), fieldHeight);
            // The template's height is the dropped list's: show as many rows as fit in it.
            const int rowHeight = combo->view()->sizeHintForRow(0) > 0
                                      ? combo->view()->sizeHintForRow(0)
                                      : fieldHeight;
            // For example, a 100 px area with a 20 px field and 16 px rows shows (100 − 20)/16 = 5
            // rows. At least one row is always shown.
            combo->setMaxVisibleItems(std::max(1, (area.height() - fieldHeight) / rowHeight));
            // DropDownDisabled builds the same filled list, but the user cannot change it.
            combo->setEnabled(c.kind == ui::Kind::DropDown);
            return combo;
        }
        case ui::Kind::CheckBox: {
            auto* check = new QCheckBox(text, dialog);
            check->setGeometry(growToText(area, check->sizeHint().width()));
            return check;
        }
    }
    return nullptr;
}

}  // namespace

void buildDialog(QDialog* dialog, const ui::Dialog& layout) {
    const DialogUnits units(dialogFont());
    dialog->setFont(dialogFont());
    dialog->setWindowTitle(fromUtf8(layout.caption));
    // The size is fixed, so the user cannot resize the window.
    dialog->setFixedSize(units.size(layout.width, layout.height));
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint);
    const bool takesKeys = ui::takesEnterAndEscape(layout);
    QList<QWidget*> groups;
    for (const ui::Control& c : layout.controls) {
        QWidget* w = makeControl(dialog, units, c, takesKeys);
        // Controls with kNoId stay unnamed, so control() cannot find them.
        if (c.id != ui::kNoId) w->setObjectName(controlName(c.id));
        if (c.kind == ui::Kind::GroupBox) groups << w;
    }
    // Frames sit behind what they enclose; creation order stays the tab order.
    for (QWidget* g : groups) g->lower();
}

void wireOkAndCancel(QDialog* dialog) {
    auto* ok = control<QPushButton>(dialog, ui::kOkButton);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(control<QPushButton>(dialog, ui::kCancelButton), &QPushButton::clicked, dialog,
                     &QDialog::reject);
    // Giving OK the focus means Enter accepts the dialog by default.
    ok->setFocus();
}

}  // namespace fanbench::monitor
