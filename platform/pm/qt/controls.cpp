// The dialog controls on Qt widgets: entry fields (QLineEdit), buttons
// (QPushButton, QCheckBox, QRadioButton), list boxes (QListWidget),
// combination boxes (QComboBox) and static texts, group boxes, icons and
// bitmaps (QLabel, QGroupBox). User changes reach the owner as WM_CONTROL or
// WM_COMMAND; changes made through messages are made with Qt's signals
// blocked, so they never come back as notifications.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <cstring>
#include <set>

#include "platform/pm/qt/bridge.h"
#include "platform/pm/resource.h"

QPixmap pixmap_of_pointer(HPOINTER pointer);
void set_mle_text(Window* w, const std::string& text);
std::string mle_text(Window* w);

namespace {

ULONG button_kind(ULONG style) {
    return style & 0x000F;
}

// A check box or radio button that the user can only toggle when it is an
// automatic one; the others wait for the program to set them.
template <typename Base>
class CheckWidget : public Base {
public:
    CheckWidget(bool automatic, QWidget* parent) : Base(parent), automatic_(automatic) {}

protected:
    void nextCheckState() override {
        if (automatic_) {
            Base::nextCheckState();
        }
    }
    // Alt and the box's letter gives it the keyboard as the keyboard would,
    // so that it shows the focus; the click follows.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::Shortcut && Base::focusPolicy() != Qt::NoFocus) {
            Base::setFocus(Qt::ShortcutFocusReason);
        }
        return Base::event(e);
    }

private:
    bool automatic_;
};

}  // namespace

void notify_owner(HWND hwnd, USHORT code) {
    Window* w = find_window(hwnd);
    if (w && w->owner) {
        WinSendMsg(w->owner, WM_CONTROL, MPFROM2SHORT(static_cast<USHORT>(w->id), code),
                   MPFROMHWND(hwnd));
    }
}

namespace {

void uncheck_group_except(Window* w) {
    for (Window* sibling : children_of(w->parent)) {
        if (sibling != w && sibling->group == w->group && sibling->kind == WindowKind::button) {
            if (auto* radio = qobject_cast<QRadioButton*>(sibling->widget)) {
                QSignalBlocker block(radio);
                radio->setChecked(false);
            }
        }
    }
}

// Radio buttons that follow one another form a group until WS_GROUP starts a new one.
HWND group_of_new_radio(Window* w) {
    std::vector<Window*> siblings = children_of(w->parent);
    if (w->style & WS_GROUP) {
        return w->hwnd;
    }
    Window* previous = nullptr;
    for (Window* s : siblings) {
        if (s == w) {
            break;
        }
        previous = s;
    }
    if (previous && previous->kind == WindowKind::button && previous->group) {
        return previous->group;
    }
    return w->hwnd;
}

QWidget* create_button(Window* w, QWidget* parent) {
    HWND hwnd = w->hwnd;
    ULONG kind = button_kind(w->style);
    QString text = mnemonic_text(w->text);
    if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX) {
        auto* box = new CheckWidget<QCheckBox>(kind == BS_AUTOCHECKBOX, parent);
        box->setText(text);
        QObject::connect(box, &QCheckBox::clicked, [hwnd] { notify_owner(hwnd, BN_CLICKED); });
        return box;
    }
    if (kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON) {
        auto* radio = new CheckWidget<QRadioButton>(kind == BS_AUTORADIOBUTTON, parent);
        radio->setText(text);
        radio->setAutoExclusive(false);
        w->group = group_of_new_radio(w);
        QObject::connect(radio, &QRadioButton::clicked, [hwnd, radio] {
            Window* self = find_window(hwnd);
            if (self && radio->isChecked()) {
                uncheck_group_except(self);
            }
            notify_owner(hwnd, BN_CLICKED);
        });
        return radio;
    }
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setDefault(w->style & BS_DEFAULT);
    QObject::connect(button, &QPushButton::clicked, [hwnd] {
        Window* self = find_window(hwnd);
        if (self && self->owner) {
            WinPostMsg(self->owner, WM_COMMAND, MPFROMSHORT(static_cast<USHORT>(self->id)),
                       MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        }
    });
    return button;
}

// A key whose press the field does not use goes on to its parent; its
// release then goes the same way, instead of stopping at the field.
class EntryWidget : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        QLineEdit::keyPressEvent(event);
        if (!event->isAccepted()) {
            passed_on_.insert(event->key());
        } else {
            passed_on_.erase(event->key());
        }
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        QLineEdit::keyReleaseEvent(event);
        if (passed_on_.erase(event->key()) != 0) {
            event->ignore();
        }
    }

private:
    std::set<int> passed_on_;
};

QWidget* create_entry(Window* w, QWidget* parent) {
    auto* edit = new EntryWidget(parent);
    edit->setMaxLength(static_cast<int>(entry_field_default_limit));
    edit->setText(from_bytes(w->text));
    edit->setReadOnly(w->style & ES_READONLY);
    if (w->style & ES_CENTER) {
        edit->setAlignment(Qt::AlignCenter);
    } else if (w->style & ES_RIGHT) {
        edit->setAlignment(Qt::AlignRight);
    }
    HWND hwnd = w->hwnd;
    QObject::connect(edit, &QLineEdit::textEdited, [hwnd] {
        if (Window* self = find_window(hwnd)) {
            self->changed = true;
        }
        notify_owner(hwnd, EN_CHANGE);
    });
    return edit;
}

QWidget* create_listbox(Window* w, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setSelectionMode((w->style & (LS_MULTIPLESEL | LS_EXTENDEDSEL))
                               ? QAbstractItemView::MultiSelection
                               : QAbstractItemView::SingleSelection);
    list->setHorizontalScrollBarPolicy((w->style & LS_HORZSCROLL) ? Qt::ScrollBarAsNeeded
                                                                  : Qt::ScrollBarAlwaysOff);
    HWND hwnd = w->hwnd;
    QObject::connect(list, &QListWidget::itemSelectionChanged,
                     [hwnd] { notify_owner(hwnd, LN_SELECT); });
    QObject::connect(list, &QListWidget::itemActivated, [hwnd] { notify_owner(hwnd, LN_ENTER); });
    return list;
}

QWidget* create_combobox(Window* w, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setEditable(!(w->style & CBS_DROPDOWNLIST));
    HWND hwnd = w->hwnd;
    QObject::connect(combo, &QComboBox::activated, [hwnd] {
        notify_owner(hwnd, CBN_LBSELECT);
        notify_owner(hwnd, CBN_EFCHANGE);
    });
    if (combo->lineEdit()) {
        QObject::connect(combo->lineEdit(), &QLineEdit::textEdited,
                         [hwnd] { notify_owner(hwnd, CBN_EFCHANGE); });
    }
    return combo;
}

// The resource id of an icon or bitmap static: "#n" in its text.
ULONG image_id(const Window* w) {
    if (w->text.size() > 1 && w->text[0] == '#') {
        return static_cast<ULONG>(std::strtoul(w->text.c_str() + 1, nullptr, 10));
    }
    return w->id;
}

// A group box whose top line runs through the middle of its title, as the
// dialog templates are laid out for; Qt's styles draw it below the title,
// onto the first control inside.
class GroupBoxWidget : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QFontMetrics fm(font());
        // An etched line: dark, with a light one inside it.
        QRect frame = rect().adjusted(0, fm.height() / 2, -2, -2);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(frame);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawRect(frame.translated(1, 1));
        if (title().isEmpty()) {
            return;
        }
        int margin = fm.averageCharWidth();
        QRect text_place(margin, 0, fm.horizontalAdvance(title()) + margin, fm.height());
        painter.fillRect(text_place, palette().window());
        style()->drawItemText(&painter, text_place, Qt::AlignCenter, palette(), isEnabled(),
                              title(), QPalette::WindowText);
    }
};

QWidget* create_static(Window* w, QWidget* parent) {
    ULONG kind = w->style & 0x000F;
    if (kind == SS_GROUPBOX) {
        auto* group = new GroupBoxWidget(from_bytes(w->text), parent);
        group->setAttribute(Qt::WA_TransparentForMouseEvents);
        return group;
    }
    auto* label = new QLabel(parent);
    if (kind == SS_ICON || kind == SS_BITMAP) {
        Window* dialog = find_window(w->parent);
        HMODULE module = dialog ? dialog->module : 0;
        const ImageTemplate* image = kind == SS_ICON ? find_icon_resource(module, image_id(w))
                                                     : find_bitmap_resource(module, image_id(w));
        if (image) {
            label->setPixmap(pixmap_of_image(*image));
        }
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    label->setTextFormat(Qt::PlainText);
    label->setText(from_bytes(w->text));
    label->setWordWrap(w->style & DT_WORDBREAK);
    Qt::Alignment align = Qt::AlignVCenter;
    align |= (w->style & DT_CENTER)  ? Qt::AlignHCenter
             : (w->style & DT_RIGHT) ? Qt::AlignRight
                                     : Qt::AlignLeft;
    label->setAlignment(align);
    if (w->style & SS_HALFTONEFRAME) {
        label->setFrameShape(QFrame::Panel);
    }
    return label;
}

// Each item keeps the bytes it was given beside the text it shows, so that
// a name that is no well-formed UTF-8 comes back exactly as it went in.
constexpr int item_bytes_role = Qt::UserRole;

QVariant bytes_value(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string bytes_of(const QVariant& bytes, const QString& shown) {
    if (!bytes.isValid()) {
        return to_bytes(shown);
    }
    QByteArray b = bytes.toByteArray();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

int item_count(QWidget* widget) {
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
        return list->count();
    }
    return static_cast<QComboBox*>(widget)->count();
}

std::string item_text(QWidget* widget, int i) {
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
        QListWidgetItem* item = list->item(i);
        return bytes_of(item->data(item_bytes_role), item->text());
    }
    auto* combo = static_cast<QComboBox*>(widget);
    return bytes_of(combo->itemData(i, item_bytes_role), combo->itemText(i));
}

// Where text goes in a list kept in ascending byte order: after every item
// that does not sort after it. A halving search, since a list of a project's
// files takes thousands of sorted inserts.
int sorted_position(QWidget* widget, int count, const std::string& text) {
    int low = 0;
    int high = count;
    while (low < high) {
        int middle = low + (high - low) / 2;
        if (item_text(widget, middle).compare(text) <= 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

MRESULT copy_out(const std::string& text, USHORT cch, char* buffer) {
    if (!buffer || cch == 0) {
        return MRFROMSHORT(0);
    }
    size_t n = std::min<size_t>(text.size(), cch - 1u);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return MRFROMSHORT(static_cast<USHORT>(n));
}

// An item index is an unsigned 16-bit number whose three highest values are
// the codes LIT_END, LIT_SORTASCENDING and LIT_SORTDESCENDING (-1 to -3), so
// that a list can hold more than 32767 items.
int list_index(USHORT word) {
    return word >= static_cast<USHORT>(LIT_SORTDESCENDING) ? word - 0x10000 : word;
}

MRESULT list_message(Window* w, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto* list = qobject_cast<QListWidget*>(w->widget);
    auto* combo = qobject_cast<QComboBox*>(w->widget);
    QSignalBlocker block(w->widget);
    int count = item_count(w->widget);
    int index = list_index(SHORT1FROMMP(mp1));
    switch (msg) {
        case LM_INSERTITEM: {
            std::string text = mp2 ? static_cast<const char*>(PVOIDFROMMP(mp2)) : "";
            int pos = index == LIT_END             ? count
                      : index == LIT_SORTASCENDING ? sorted_position(w->widget, count, text)
                      : index < 0                  ? count
                                                   : std::min<int>(index, count);
            if (list) {
                auto* item = new QListWidgetItem(from_bytes(text));
                item->setData(item_bytes_role, bytes_value(text));
                list->insertItem(pos, item);
            } else {
                // Qt would choose the first item by itself; nothing is chosen until the user does.
                bool none_chosen = combo->currentIndex() < 0;
                combo->insertItem(pos, from_bytes(text), bytes_value(text));
                if (none_chosen && !combo->isEditable()) {
                    combo->setCurrentIndex(-1);
                }
            }
            return MRFROMSHORT(static_cast<USHORT>(pos));
        }
        case LM_DELETEALL:
            if (list) {
                list->clear();
            } else {
                combo->clear();
            }
            return MRFROMLONG(TRUE);
        case LM_DELETEITEM:
            if (index >= 0 && index < count) {
                if (list) {
                    delete list->takeItem(index);
                } else {
                    combo->removeItem(index);
                }
                --count;
            }
            return MRFROMSHORT(static_cast<USHORT>(count));
        case LM_QUERYITEMCOUNT:
            return MRFROMSHORT(static_cast<USHORT>(count));
        case LM_QUERYITEMTEXT:
            if (index < 0 || index >= count) {
                return copy_out("", SHORT2FROMMP(mp1), static_cast<char*>(PVOIDFROMMP(mp2)));
            }
            return copy_out(item_text(w->widget, index), SHORT2FROMMP(mp1),
                            static_cast<char*>(PVOIDFROMMP(mp2)));
        case LM_QUERYITEMTEXTLENGTH:
            return index < 0 || index >= count
                       ? MRFROMSHORT(static_cast<USHORT>(LIT_ERROR))
                       : MRFROMSHORT(static_cast<USHORT>(item_text(w->widget, index).size()));
        case LM_QUERYSELECTION: {
            int start = index == LIT_FIRST ? -1 : index;
            if (combo) {
                int current = combo->currentIndex();
                return MRFROMSHORT(
                    static_cast<USHORT>(current > start && current >= 0 ? current : LIT_NONE));
            }
            for (int i = start + 1; i < count; ++i) {
                if (list->item(i)->isSelected()) {
                    return MRFROMSHORT(static_cast<USHORT>(i));
                }
            }
            return MRFROMSHORT(static_cast<USHORT>(LIT_NONE));
        }
        case LM_SELECTITEM: {
            bool select = LONGFROMMP(mp2) != 0;
            if (index == LIT_NONE && !select) {
                if (list) {
                    list->clearSelection();
                } else {
                    combo->setCurrentIndex(-1);
                }
                return MRFROMLONG(TRUE);
            }
            if (index < 0 || index >= count) {
                return MRFROMLONG(FALSE);
            }
            if (list) {
                if (select && list->selectionMode() == QAbstractItemView::SingleSelection) {
                    list->clearSelection();
                }
                list->item(index)->setSelected(select);
                if (select) {
                    list->setCurrentRow(index, QItemSelectionModel::NoUpdate);
                }
            } else {
                combo->setCurrentIndex(select ? index : -1);
            }
            return MRFROMLONG(TRUE);
        }
        case LM_SETITEMTEXT: {
            if (index < 0 || index >= count) {
                return MRFROMLONG(FALSE);
            }
            std::string text = mp2 ? static_cast<const char*>(PVOIDFROMMP(mp2)) : "";
            if (list) {
                list->item(index)->setText(from_bytes(text));
                list->item(index)->setData(item_bytes_role, bytes_value(text));
            } else {
                combo->setItemText(index, from_bytes(text));
                combo->setItemData(index, bytes_value(text), item_bytes_role);
            }
            return MRFROMLONG(TRUE);
        }
        default:
            return WinDefWindowProc(w->hwnd, msg, mp1, mp2);
    }
}

MRESULT entry_message(Window* w, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto* edit = qobject_cast<QLineEdit*>(w->widget);
    QSignalBlocker block(edit);
    switch (msg) {
        case EM_SETSEL: {
            int length = static_cast<int>(edit->text().size());
            int first = std::min<int>(SHORT1FROMMP(mp1), length);
            int last = std::min<int>(SHORT2FROMMP(mp1), length);
            edit->setSelection(first, last - first);
            return MRFROMLONG(TRUE);
        }
        case EM_QUERYSEL: {
            int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
            int end = edit->hasSelectedText()
                          ? static_cast<int>(start + edit->selectedText().size())
                          : start;
            return MRFROM2SHORT(static_cast<USHORT>(start), static_cast<USHORT>(end));
        }
        case EM_SETTEXTLIMIT:
            edit->setMaxLength(std::max<int>(SHORT1FROMMP(mp1), 1));
            return MRFROMLONG(TRUE);
        case EM_QUERYCHANGED: {
            bool changed = w->changed;
            w->changed = false;
            return MRFROMLONG(changed ? TRUE : FALSE);
        }
        default:
            return WinDefWindowProc(w->hwnd, msg, mp1, mp2);
    }
}

MRESULT button_message(Window* w, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto* button = qobject_cast<QAbstractButton*>(w->widget);
    switch (msg) {
        case BM_SETCHECK: {
            QSignalBlocker block(button);
            bool previous = button->isChecked();
            button->setCheckable(true);
            button->setChecked(SHORT1FROMMP(mp1) != 0);
            return MRFROMSHORT(previous ? 1 : 0);
        }
        case BM_QUERYCHECK:
            return MRFROMSHORT(button->isChecked() ? 1 : 0);
        case BM_CLICK:
            button->click();
            return MRFROMLONG(TRUE);
        default:
            return WinDefWindowProc(w->hwnd, msg, mp1, mp2);
    }
}

}  // namespace

QWidget* create_control_widget(Window* w, QWidget* parent) {
    switch (w->kind) {
        case WindowKind::button:
            return create_button(w, parent);
        case WindowKind::entry:
            return create_entry(w, parent);
        case WindowKind::listbox:
            return create_listbox(w, parent);
        case WindowKind::combobox:
            return create_combobox(w, parent);
        default:
            return create_static(w, parent);
    }
}

MRESULT control_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* w = find_window(hwnd);
    if (!w || !w->widget) {
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    switch (w->kind) {
        case WindowKind::listbox:
        case WindowKind::combobox:
            return list_message(w, msg, mp1, mp2);
        case WindowKind::entry:
            return entry_message(w, msg, mp1, mp2);
        case WindowKind::button:
            return button_message(w, msg, mp1, mp2);
        default:
            if (msg == SM_SETHANDLE) {
                if (auto* label = qobject_cast<QLabel*>(w->widget)) {
                    label->setPixmap(pixmap_of_pointer(LONGFROMMP(mp1)));
                    return MRFROMLONG(TRUE);
                }
            }
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

void set_control_text(Window* w, const std::string& text) {
    QSignalBlocker block(w->widget);
    switch (w->kind) {
        case WindowKind::mle:
            set_mle_text(w, text);
            break;
        case WindowKind::entry:
            static_cast<QLineEdit*>(w->widget)->setText(from_bytes(text));
            break;
        case WindowKind::button:
            static_cast<QAbstractButton*>(w->widget)->setText(mnemonic_text(text));
            break;
        case WindowKind::combobox: {
            auto* combo = static_cast<QComboBox*>(w->widget);
            if (combo->isEditable()) {
                combo->setEditText(from_bytes(text));
            } else {
                combo->setCurrentIndex(combo->findText(from_bytes(text)));
            }
            break;
        }
        case WindowKind::static_text:
            if (auto* label = qobject_cast<QLabel*>(w->widget)) {
                label->setText(from_bytes(text));
            } else if (auto* group = qobject_cast<QGroupBox*>(w->widget)) {
                group->setTitle(from_bytes(text));
            }
            break;
        default:
            break;
    }
    w->text = text;
}

std::string control_text(Window* w) {
    switch (w->kind) {
        case WindowKind::mle:
            return mle_text(w);
        case WindowKind::entry:
            return to_bytes(static_cast<QLineEdit*>(w->widget)->text());
        case WindowKind::combobox: {
            auto* combo = static_cast<QComboBox*>(w->widget);
            int chosen = combo->currentIndex();
            if (!combo->isEditable() && chosen >= 0) {
                return item_text(w->widget, chosen);
            }
            return to_bytes(combo->currentText());
        }
        case WindowKind::static_text:
            if (auto* label = qobject_cast<QLabel*>(w->widget)) {
                return to_bytes(label->text());
            }
            return w->text;
        default:
            return w->text;
    }
}
