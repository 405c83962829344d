// The desktop's small services shown: pointers, alarms and the clipboard's
// formats (see Desktop).
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QMimeData>
#include <QPixmap>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/pm/qt/bridge.h"
#include "platform/pm/resource.h"

// ---- Pointers --------------------------------------------------------------

namespace {

std::mutex pointer_lock;
bool override_set = false;
// Loaded icons as pointers; system pointers keep their SPTR_* numbers.
std::map<HPOINTER, QPixmap> loaded_pointers;

}  // namespace

QCursor cursor_of_pointer(HPOINTER pointer) {
    switch (pointer) {
        case SPTR_WAIT:
            return QCursor(Qt::WaitCursor);
        case SPTR_TEXT:
            return QCursor(Qt::IBeamCursor);
        case SPTR_SIZENS:
            return QCursor(Qt::SizeVerCursor);
        case 0:
            return QCursor(Qt::BlankCursor);
        default:
            break;
    }
    std::lock_guard<std::mutex> guard(pointer_lock);
    auto it = loaded_pointers.find(pointer);
    if (it != loaded_pointers.end()) {
        return QCursor(it->second);
    }
    return QCursor(Qt::ArrowCursor);
}

// One override cursor stands for the whole desktop's pointer.
void show_pointer(HPOINTER pointer) {
    post_to_gui([pointer] {
        if (override_set) {
            QApplication::changeOverrideCursor(cursor_of_pointer(pointer));
        } else {
            QApplication::setOverrideCursor(cursor_of_pointer(pointer));
            override_set = true;
        }
    });
}

void load_pointer(HPOINTER pointer, const ImageTemplate& icon) {
    QPixmap pixmap = pixmap_of_image(icon);
    std::lock_guard<std::mutex> guard(pointer_lock);
    loaded_pointers[pointer] = pixmap;
}

QPixmap pixmap_of_pointer(HPOINTER pointer) {
    std::lock_guard<std::mutex> guard(pointer_lock);
    auto it = loaded_pointers.find(pointer);
    return it == loaded_pointers.end() ? QPixmap() : it->second;
}

QPixmap pixmap_of_image(const ImageTemplate& image) {
    int height = static_cast<int>(image.rows.size());
    int width = 0;
    for (const std::string& row : image.rows) {
        width = std::max(width, static_cast<int>(row.size()));
    }
    QImage out(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    for (int y = 0; y < height; ++y) {
        const std::string& row = image.rows[static_cast<size_t>(y)];
        for (int x = 0; x < static_cast<int>(row.size()); ++x) {
            auto it = image.palette.find(row[static_cast<size_t>(x)]);
            if (it != image.palette.end()) {
                out.setPixel(x, y, 0xFF000000u | it->second);
            }
        }
    }
    return QPixmap::fromImage(out);
}

// ---- Alarms ----------------------------------------------------------------

// Sounds once the text appended before it shows, as if it had gone in at once.
void sound_alarm(ULONG /*type*/) {
    post_after_queued_text([] { QApplication::beep(); });
}

// ---- Clipboard -------------------------------------------------------------

// The formats the clipboard holds: text is listed before a bitmap.
ULONG clipboard_formats(ULONG fmt) {
    bool text = false, image = false;
    run_on_gui([&] {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        text = data && data->hasText();
        image = data && data->hasImage();
    });
    if (fmt == 0) {
        return text ? CF_TEXT : image ? CF_BITMAP : 0;
    }
    if (fmt == CF_TEXT) {
        return image ? CF_BITMAP : 0;
    }
    return 0;
}
