// The picture control (WC_PICTURE): SVG text drawn by Qt SVG at a zoom, in a
// scroll area. A click on an element whose id is "n" and a number selects it
// and tells the owner (PN_SELECT); a double click or Enter asks for it
// (PN_ENTER). Ctrl+wheel, "+", "-" and "0" zoom.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QWheelEvent>
#include <algorithm>
#include <vector>

#include "platform/pm/controls.h"
#include "platform/pm/qt/bridge.h"

namespace {

constexpr int least_zoom = 10;
constexpr int most_zoom = 800;

// The drawing inside the scroll area, as large as the picture at its zoom.
class PictureCanvas : public QWidget {
public:
    PictureCanvas(HWND hwnd, QWidget* parent) : QWidget(parent), hwnd_(hwnd) {}

    bool set_picture(const QByteArray& svg) {
        renderer_.load(svg);
        elements_.clear();
        selected_ = -1;
        if (!renderer_.isValid()) {
            renderer_.load(QByteArray());
            resize_to_zoom();
            return false;
        }
        static const QRegularExpression element_id(QStringLiteral("id=\"n([0-9]+)\""));
        for (auto it = element_id.globalMatch(QString::fromUtf8(svg)); it.hasNext();) {
            elements_.push_back(it.next().captured(1).toInt());
        }
        resize_to_zoom();
        return true;
    }

    void set_zoom(int percent) {
        zoom_ = std::clamp(percent, least_zoom, most_zoom);
        resize_to_zoom();
    }
    int zoom() const { return zoom_; }
    int selected() const { return selected_; }

    // The element's box on the canvas; empty when there is no such element.
    QRectF element_box(int k) const {
        QString id = QStringLiteral("n%1").arg(k);
        if (!renderer_.isValid() || !renderer_.elementExists(id)) {
            return {};
        }
        QRectF box = renderer_.transformForElement(id).mapRect(renderer_.boundsOnElement(id));
        QRectF view = renderer_.viewBoxF();
        if (view.width() <= 0 || view.height() <= 0) {
            return {};
        }
        double sx = width() / view.width();
        double sy = height() / view.height();
        return QRectF((box.x() - view.x()) * sx, (box.y() - view.y()) * sy, box.width() * sx,
                      box.height() * sy);
    }

    bool select(int k) {
        if (element_box(k).isEmpty()) {
            return false;
        }
        selected_ = k;
        update();
        return true;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        if (renderer_.isValid()) {
            renderer_.render(&painter, QRectF(0, 0, width(), height()));
        }
        if (selected_ >= 0) {
            painter.setPen(QPen(QColor(0, 0, 255), 2));
            // Around the element, but inside the canvas where the element touches its edge.
            QRectF mark = element_box(selected_).adjusted(-3, -3, 3, 3);
            painter.drawRect(mark.intersected(QRectF(rect()).adjusted(1, 1, -1, -1)));
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            QWidget::mousePressEvent(event);
            return;
        }
        int hit = element_at(event->position());
        if (hit >= 0) {
            select(hit);
            notify_owner(hwnd_, PN_SELECT);
        }
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override {
        int hit = element_at(event->position());
        if (hit >= 0) {
            select(hit);
            notify_owner(hwnd_, PN_ENTER);
        }
    }

private:
    int element_at(QPointF at) const {
        for (int k : elements_) {
            if (element_box(k).contains(at)) {
                return k;
            }
        }
        return -1;
    }

    void resize_to_zoom() {
        QSize size = renderer_.isValid() ? renderer_.defaultSize() : QSize(0, 0);
        resize(size * zoom_ / 100);
        update();
    }

    HWND hwnd_;
    QSvgRenderer renderer_;
    std::vector<int> elements_;
    int zoom_ = 100;
    int selected_ = -1;
};

class PictureView : public QScrollArea {
public:
    PictureView(HWND hwnd, QWidget* parent) : QScrollArea(parent), hwnd_(hwnd) {
        canvas_ = new PictureCanvas(hwnd, this);
        setWidget(canvas_);
        setWidgetResizable(false);
        setFocusPolicy(Qt::StrongFocus);
        setBackgroundRole(QPalette::Base);
    }
    PictureCanvas* canvas() const { return canvas_; }

    // Zooms keeping the middle of the view where it was.
    void zoom_to(int percent) {
        double before = canvas_->zoom();
        QPointF middle(horizontalScrollBar()->value() + viewport()->width() / 2.0,
                       verticalScrollBar()->value() + viewport()->height() / 2.0);
        canvas_->set_zoom(percent);
        double factor = canvas_->zoom() / before;
        horizontalScrollBar()->setValue(
            static_cast<int>(middle.x() * factor - viewport()->width() / 2.0));
        verticalScrollBar()->setValue(
            static_cast<int>(middle.y() * factor - viewport()->height() / 2.0));
    }

    void show_element(int k) {
        QRectF box = canvas_->element_box(k);
        ensureVisible(static_cast<int>(box.center().x()), static_cast<int>(box.center().y()),
                      static_cast<int>(box.width() / 2) + 20,
                      static_cast<int>(box.height() / 2) + 20);
    }

protected:
    void wheelEvent(QWheelEvent* event) override {
        if (event->modifiers() & Qt::ControlModifier) {
            int notches = event->angleDelta().y() / 120;
            zoom_to(notches > 0 ? canvas_->zoom() * 5 / 4 : canvas_->zoom() * 4 / 5);
            event->accept();
            return;
        }
        QScrollArea::wheelEvent(event);
    }

    void keyPressEvent(QKeyEvent* event) override {
        QString text = event->text();
        if (text == QStringLiteral("+") || text == QStringLiteral("=")) {
            zoom_to(canvas_->zoom() * 5 / 4);
        } else if (text == QStringLiteral("-")) {
            zoom_to(canvas_->zoom() * 4 / 5);
        } else if (text == QStringLiteral("0")) {
            zoom_to(100);
        } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                   canvas_->selected() >= 0) {
            notify_owner(hwnd_, PN_ENTER);
        } else {
            QScrollArea::keyPressEvent(event);
        }
    }

private:
    HWND hwnd_;
    PictureCanvas* canvas_;
};

PictureView* view_of(Window* w) {
    return dynamic_cast<PictureView*>(w->widget);
}

}  // namespace

QWidget* create_picture_widget(Window* w, QWidget* parent) {
    return new PictureView(w->hwnd, parent);
}

MRESULT picture_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* w = find_window(hwnd);
    PictureView* view = w ? view_of(w) : nullptr;
    if (!view) {
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    switch (msg) {
        case PIM_SETPICTURE: {
            QByteArray svg(static_cast<const char*>(mp1), static_cast<qsizetype>(LONGFROMMP(mp2)));
            return MRFROMLONG(view->canvas()->set_picture(svg) ? TRUE : FALSE);
        }
        case PIM_SETZOOM:
            view->zoom_to(static_cast<int>(LONGFROMMP(mp1)));
            return MRFROMLONG(TRUE);
        case PIM_QUERYZOOM:
            return MRFROMLONG(static_cast<ULONG>(view->canvas()->zoom()));
        case PIM_QUERYSELECTION:
            return MRFROMLONG(static_cast<ULONG>(view->canvas()->selected()));
        case PIM_SELECTELEMENT: {
            int k = static_cast<int>(LONGFROMMP(mp1));
            if (!view->canvas()->select(k)) {
                return MRFROMLONG(FALSE);
            }
            view->show_element(k);
            return MRFROMLONG(TRUE);
        }
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

bool picture_element_point(HWND hwnd, LONG k, LONG& x, LONG& y) {
    Window* w = find_window(hwnd);
    PictureView* view = w ? view_of(w) : nullptr;
    if (!view) {
        return false;
    }
    QRectF box = view->canvas()->element_box(static_cast<int>(k));
    if (box.isEmpty()) {
        return false;
    }
    view->show_element(static_cast<int>(k));
    QPoint at = view->canvas()->mapTo(view, box.center().toPoint());
    if (!view->viewport()->geometry().contains(at)) {
        return false;
    }
    x = at.x();
    y = view->height() - 1 - at.y();
    return true;
}
