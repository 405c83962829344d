// The timeline control (WC_TIMELINE): jobs as bars in lanes over a time axis,
// painted with QPainter in a scroll area whose axis and lane labels stay in
// place. The bar under the pointer is outlined and told to the owner
// (TN_HOVER). Ctrl+wheel zooms about the pointer, "+", "-" and "0" about the
// view's middle; the wheel scrolls the lanes, or the time when they all show.
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/pm/qt/bridge.h"
#include "platform/pm/controls.h"
#include "platform/pm/timeline_layout.h"

namespace {

constexpr int least_zoom = 100;
constexpr int most_zoom = 1000000;
// The most bars named at once: the longest that show.
constexpr size_t named_bars = 20;

const QColor strip_colour(236, 239, 243);
const QColor odd_lane_colour(246, 248, 250);
const QColor grid_colour(221, 225, 231);
const QColor line_colour(160, 166, 175);
const QColor done_colour(66, 118, 186);
const QColor failed_colour(204, 52, 52);

class TimelineView : public QAbstractScrollArea {
public:
    TimelineView(HWND hwnd, QWidget* parent) : QAbstractScrollArea(parent), hwnd_(hwnd) {
        setFocusPolicy(Qt::StrongFocus);
        viewport()->setMouseTracking(true);
    }

    void set_bars(const std::vector<TimelineBar>& bars) {
        bars_ = bars;
        span_us_ = 1;
        lanes_ = 1;
        for (const TimelineBar& bar : bars_) {
            span_us_ = std::max(span_us_, bar.start_us + bar.length_us);
            lanes_ = std::max(lanes_, bar.lane + 1);
        }
        zoom_ = least_zoom;
        hovered_ = -1;
        update_scroll_bars();
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
        viewport()->update();
    }

    int zoom() const { return zoom_; }
    LONG hovered() const { return hovered_; }

    // Zooms keeping the time at the view's x where it was.
    void zoom_to(int percent, int anchor_x) {
        long long anchored = timeline_x_time(anchor_x, geometry());
        zoom_ = std::clamp(percent, least_zoom, most_zoom);
        update_scroll_bars();
        TimelineGeometry g = geometry();
        horizontalScrollBar()->setValue(timeline_time_x(anchored, g) + g.scroll_x - anchor_x);
        viewport()->update();
        hover_again();
    }

    void zoom_in(int anchor_x) { zoom_to(std::max(zoom_ * 5 / 4, zoom_ + 1), anchor_x); }
    void zoom_out(int anchor_x) { zoom_to(zoom_ * 4 / 5, anchor_x); }
    int middle_x() const { return (layout().gutter + viewport()->width()) / 2; }

    // The middle of the part of bar k that shows, scrolled into view first;
    // false when there is no such bar.
    bool bar_middle(LONG k, QPoint& middle) {
        if (k < 0 || static_cast<size_t>(k) >= bars_.size()) {
            return false;
        }
        TimelineGeometry g = geometry();
        TimelineBox box = timeline_bar_box(bars_[static_cast<size_t>(k)], g);
        LONG width = viewport()->width();
        LONG height = viewport()->height();
        if (box.x < g.gutter || box.x + box.cx > width) {
            horizontalScrollBar()->setValue(g.scroll_x + box.x - g.gutter - timeline_margin);
        }
        if (box.y < g.axis_height || box.y + box.cy > height) {
            verticalScrollBar()->setValue(g.scroll_y + box.y - g.axis_height - timeline_bar_inset);
        }
        g = geometry();
        box = timeline_bar_box(bars_[static_cast<size_t>(k)], g);
        LONG left = std::max(box.x, g.gutter);
        LONG right = std::min(box.x + box.cx, width);
        if (left >= right || box.y < g.axis_height || box.y + box.cy > height) {
            return false;
        }
        middle = QPoint((left + right) / 2, box.y + box.cy / 2);
        return true;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), Qt::white);
        if (bars_.empty()) {
            Window* w = find_window(hwnd_);
            painter.setPen(Qt::black);
            painter.drawText(viewport()->rect().adjusted(20, 20, -20, -20),
                             Qt::AlignCenter | Qt::TextWordWrap, from_bytes(w ? w->text : ""));
            return;
        }
        TimelineGeometry g = geometry();
        std::vector<TimelineTick> ticks = timeline_ticks(g, viewport()->width(), tick_spacing());
        paint_lanes(painter, g, ticks);
        paint_bars(painter, g);
        paint_axis(painter, g, ticks);
        paint_gutter(painter, g);
    }

    void resizeEvent(QResizeEvent*) override { update_scroll_bars(); }

    void scrollContentsBy(int, int) override {
        viewport()->update();
        hover_again();
    }

    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::Leave) {
            pointer_inside_ = false;
            hover(-1);
        }
        return QAbstractScrollArea::viewportEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        pointer_ = event->position().toPoint();
        pointer_inside_ = true;
        hover_again();
    }

    void wheelEvent(QWheelEvent* event) override {
        int delta = event->angleDelta().y();
        if ((event->modifiers() & Qt::ControlModifier) && delta != 0) {
            int anchor = std::max(static_cast<int>(event->position().x()), layout().gutter);
            delta > 0 ? zoom_in(anchor) : zoom_out(anchor);
            event->accept();
            return;
        }
        if (verticalScrollBar()->maximum() == 0 && event->angleDelta().x() == 0) {
            QCoreApplication::sendEvent(horizontalScrollBar(), event);
            return;
        }
        QAbstractScrollArea::wheelEvent(event);
    }

    void keyPressEvent(QKeyEvent* event) override {
        QString text = event->text();
        if (text == QStringLiteral("+") || text == QStringLiteral("=")) {
            zoom_in(middle_x());
        } else if (text == QStringLiteral("-")) {
            zoom_out(middle_x());
        } else if (text == QStringLiteral("0")) {
            zoom_to(least_zoom, middle_x());
        } else if (event->key() == Qt::Key_Home) {
            horizontalScrollBar()->setValue(0);
        } else if (event->key() == Qt::Key_End) {
            horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
        } else {
            // ESC and the rest go on to the window that holds the timeline.
            QAbstractScrollArea::keyPressEvent(event);
        }
    }

private:
    // The parts whose size comes from the font: gutter, axis and lanes.
    TimelineGeometry layout() const {
        QFontMetrics metrics(font());
        TimelineGeometry g;
        g.gutter = metrics.horizontalAdvance(lane_label(lanes_)) + 16;
        g.axis_height = metrics.height() + 10;
        g.lane_height = metrics.height() + 12;
        return g;
    }

    TimelineGeometry geometry() const {
        TimelineGeometry g = layout();
        g.pixels_per_second =
            timeline_fit_scale(span_us_, viewport()->width(), g.gutter) * zoom_ / 100.0;
        g.scroll_x = horizontalScrollBar()->value();
        g.scroll_y = verticalScrollBar()->value();
        return g;
    }

    static QString lane_label(ULONG lane) { return QStringLiteral("Lane %1").arg(lane); }

    // Labels as wide as the widest an axis writes stay apart.
    int tick_spacing() const {
        QFontMetrics metrics(font());
        return std::max(metrics.horizontalAdvance(QStringLiteral("0.000 ms")),
                        metrics.horizontalAdvance(QStringLiteral("00:00:00"))) +
               24;
    }

    void update_scroll_bars() {
        TimelineGeometry g = geometry();
        int width = viewport()->width();
        int height = viewport()->height();
        horizontalScrollBar()->setRange(0, std::max(timeline_chart_width(span_us_, g) - width, 0));
        horizontalScrollBar()->setPageStep(std::max(width - g.gutter, 1));
        horizontalScrollBar()->setSingleStep(std::max((width - g.gutter) / 10, 1));
        LONG lanes_height = g.axis_height + static_cast<LONG>(lanes_) * g.lane_height;
        verticalScrollBar()->setRange(0, std::max(lanes_height - height, 0));
        verticalScrollBar()->setPageStep(std::max(height - g.axis_height, 1));
        verticalScrollBar()->setSingleStep(g.lane_height);
    }

    void hover(LONG k) {
        if (k == hovered_) {
            return;
        }
        hovered_ = k;
        viewport()->update();
        notify_owner(hwnd_, TN_HOVER);
    }

    // The bar under the pointer again, after a move, a scroll or a zoom.
    void hover_again() {
        if (pointer_inside_) {
            hover(timeline_bar_at(bars_, geometry(), pointer_.x(), pointer_.y()));
        }
    }

    void paint_lanes(QPainter& painter, const TimelineGeometry& g,
                     const std::vector<TimelineTick>& ticks) {
        int width = viewport()->width();
        for (ULONG lane = 1; lane < lanes_; lane += 2) {
            LONG top = g.axis_height + static_cast<LONG>(lane) * g.lane_height - g.scroll_y;
            painter.fillRect(QRect(g.gutter, top, width - g.gutter, g.lane_height),
                             odd_lane_colour);
        }
        LONG bottom = g.axis_height + static_cast<LONG>(lanes_) * g.lane_height - g.scroll_y;
        painter.setPen(grid_colour);
        for (const TimelineTick& tick : ticks) {
            painter.drawLine(tick.x, g.axis_height, tick.x, bottom - 1);
        }
        painter.drawLine(g.gutter, bottom - 1, width, bottom - 1);
    }

    void paint_bars(QPainter& painter, const TimelineGeometry& g) {
        int width = viewport()->width();
        painter.setClipRect(
            QRect(g.gutter, g.axis_height, width - g.gutter, viewport()->height() - g.axis_height));
        for (size_t k = 0; k < bars_.size(); ++k) {
            TimelineBox box = timeline_bar_box(bars_[k], g);
            if (box.x >= width || box.x + box.cx <= g.gutter) {
                continue;
            }
            QColor fill = bars_[k].failed ? failed_colour : done_colour;
            QRect rect(box.x, box.y, box.cx, box.cy);
            painter.fillRect(rect, fill);
            if (box.cx > 4) {
                painter.setPen(fill.darker(140));
                painter.drawRect(rect.adjusted(0, 0, -1, -1));
            }
            if (static_cast<LONG>(k) == hovered_) {
                painter.setPen(QPen(Qt::black, 2));
                painter.drawRect(rect.adjusted(-1, -1, 0, 0));
            }
        }
        // A name is drawn at the left of its bar's part that shows, so that it
        // stays readable while the bar is scrolled past.
        QFontMetrics metrics(font());
        painter.setPen(Qt::white);
        for (size_t k : timeline_named_bars(bars_, g, width, named_bars)) {
            TimelineBox box = timeline_bar_box(bars_[k], g);
            LONG left = std::max(box.x, g.gutter);
            LONG right = std::min(box.x + box.cx, width);
            QString name = from_bytes(bars_[k].name);
            if (metrics.horizontalAdvance(name) + 10 <= right - left) {
                painter.drawText(QRect(left + 5, box.y, right - left - 10, box.cy),
                                 Qt::AlignLeft | Qt::AlignVCenter, name);
            }
        }
        painter.setClipping(false);
    }

    void paint_axis(QPainter& painter, const TimelineGeometry& g,
                    const std::vector<TimelineTick>& ticks) {
        int width = viewport()->width();
        painter.fillRect(QRect(0, 0, width, g.axis_height), strip_colour);
        painter.setPen(line_colour);
        painter.drawLine(0, g.axis_height - 1, width, g.axis_height - 1);
        painter.setClipRect(QRect(g.gutter, 0, width - g.gutter, g.axis_height));
        QFontMetrics metrics(font());
        for (const TimelineTick& tick : ticks) {
            painter.setPen(line_colour);
            painter.drawLine(tick.x, g.axis_height - 6, tick.x, g.axis_height - 1);
            // A label cut by the view's edge would read as another time.
            QString label = from_bytes(tick.label);
            if (tick.x + 3 + metrics.horizontalAdvance(label) <= width) {
                painter.setPen(Qt::black);
                painter.drawText(QRect(tick.x + 3, 0, tick_spacing(), g.axis_height - 4),
                                 Qt::AlignLeft | Qt::AlignVCenter, label);
            }
        }
        painter.setClipping(false);
    }

    void paint_gutter(QPainter& painter, const TimelineGeometry& g) {
        int height = viewport()->height();
        painter.fillRect(QRect(0, g.axis_height, g.gutter, height - g.axis_height), strip_colour);
        painter.fillRect(QRect(0, 0, g.gutter, g.axis_height - 1), strip_colour);
        painter.setPen(line_colour);
        painter.drawLine(g.gutter - 1, 0, g.gutter - 1, height);
        painter.setClipRect(QRect(0, g.axis_height, g.gutter, height - g.axis_height));
        painter.setPen(Qt::black);
        for (ULONG lane = 0; lane < lanes_; ++lane) {
            LONG top = g.axis_height + static_cast<LONG>(lane) * g.lane_height - g.scroll_y;
            painter.drawText(QRect(8, top, g.gutter - 12, g.lane_height),
                             Qt::AlignLeft | Qt::AlignVCenter, lane_label(lane + 1));
        }
        painter.setClipping(false);
    }

    HWND hwnd_;
    std::vector<TimelineBar> bars_;
    long long span_us_ = 1;  // the last bar's end, at least 1
    ULONG lanes_ = 1;
    int zoom_ = least_zoom;
    LONG hovered_ = -1;
    QPoint pointer_;  // in the viewport, while pointer_inside_
    bool pointer_inside_ = false;
};

TimelineView* view_of(Window* w) {
    return dynamic_cast<TimelineView*>(w->widget);
}

}  // namespace

QWidget* create_timeline_widget(Window* w, QWidget* parent) {
    return new TimelineView(w->hwnd, parent);
}

MRESULT timeline_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* w = find_window(hwnd);
    TimelineView* view = w ? view_of(w) : nullptr;
    if (!view) {
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    switch (msg) {
        case TLM_SETBARS:
            view->set_bars(*static_cast<const std::vector<TimelineBar>*>(mp1));
            return MRFROMLONG(TRUE);
        case TLM_SETZOOM:
            view->zoom_to(static_cast<int>(LONGFROMMP(mp1)), view->middle_x());
            return MRFROMLONG(TRUE);
        case TLM_QUERYZOOM:
            return MRFROMLONG(static_cast<ULONG>(view->zoom()));
        case TLM_QUERYHOVER:
            return MRFROMLONG(static_cast<ULONG>(view->hovered()));
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

bool timeline_bar_point(HWND hwnd, LONG k, LONG& x, LONG& y) {
    Window* w = find_window(hwnd);
    TimelineView* view = w ? view_of(w) : nullptr;
    QPoint middle;
    if (!view || !view->bar_middle(k, middle)) {
        return false;
    }
    QPoint at = view->viewport()->mapTo(view, middle);
    x = at.x();
    y = view->height() - 1 - at.y();
    return true;
}
