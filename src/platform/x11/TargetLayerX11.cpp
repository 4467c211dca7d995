// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TargetLayer.h"

#include "platform/Log.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11Image.h"

#include <QImage>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <chrono>
#include <mutex>
#include <vector>

namespace brivanta {

namespace {

/// One picture: its window, and the picture it shows, kept as the window's background so
/// that the server repaints it by itself.
struct Shown {
    ScreenArea area;
    Window window = None;
    Pixmap pixmap = None;
    // The last picture given to Show for this area, kept on the client side so that showing the
    // same one again needs no upload.
    QImage picture;
    std::chrono::steady_clock::time_point shownAt;
};

// Keeps one window for each distinct area. The mutex covers both the connection and the list, so
// the public methods may be called from different threads.
class TargetLayerX11 final : public TargetLayer {
public:
    explicit TargetLayerX11(x11::DisplayPtr display) : display_(std::move(display)) {}
    ~TargetLayerX11() override { Clear(); }

    bool Show(const ScreenArea& area, const QImage& picture) override {
        // The picture is copied pixel for pixel, never scaled: an area 40 wide and 30 high takes
        // only a 40 x 30 picture. X also refuses windows of zero size.
        if (area.Empty() || picture.size() != QSize(area.Width(), area.Height()))
            return false;
        std::lock_guard lock(mutex_);
        Display* d = display_.get();
        // Declared after the lock, so it is destroyed first: its last use of the connection still
        // happens under the mutex.
        x11::ErrorTrap trap(d);
        Shown* s = Find(area);
        if (!s) {
            s = &shown_.emplace_back();
            s->area = area;
            s->window = Create(d, area);
        }
        // A new entry holds a null picture, which differs from any picture that passed the size
        // check, so its first upload always happens.
        if (s->picture != picture) {
            SetPicture(d, *s, picture);
            s->picture = picture;
        }
        // Over whatever was raised since, a panel that keeps itself on top included.
        XMapRaised(d, s->window);
        // Renewed even when the picture is unchanged, so a target shown repeatedly doesn't age.
        s->shownAt = std::chrono::steady_clock::now();
        const bool ok = trap.Sync();
        if (!ok)
            Log(logcat::Platform, "a calibration target could not be shown");
        return ok;
    }

    void Clear() override {
        std::lock_guard lock(mutex_);
        if (shown_.empty())
            return;
        Display* d = display_.get();
        x11::ErrorTrap trap(d);
        for (const Shown& s : shown_) {
            XDestroyWindow(d, s.window);
            if (s.pixmap != None)
                XFreePixmap(d, s.pixmap);
        }
        // The entries hold bare server ids and free nothing themselves, so the list is emptied
        // only after the windows and pixmaps are released.
        shown_.clear();
        (void)trap.Sync();
    }

    void ClearOlderThan(std::chrono::milliseconds age) override {
        std::lock_guard lock(mutex_);
        if (shown_.empty())
            return;
        const auto now = std::chrono::steady_clock::now();
        Display* d = display_.get();
        x11::ErrorTrap trap(d);
        for (auto it = shown_.begin(); it != shown_.end();) {
            // With an age of 500 ms, a target shown 499 ms ago stays and one shown 500 ms ago
            // goes; an age of zero removes them all.
            if (now - it->shownAt < age) {
                ++it;
                continue;
            }
            XDestroyWindow(d, it->window);
            if (it->pixmap != None)
                XFreePixmap(d, it->pixmap);
            it = shown_.erase(it);
        }
        (void)trap.Sync();
    }

private:
    // Matches all four edges exactly: an area shifted by one pixel gets a window of its own. The
    // caller holds the mutex, and the pointer is good only until shown_ changes.
    Shown* Find(const ScreenArea& area) {
        for (Shown& s : shown_)
            if (s.area.left == area.left && s.area.top == area.top && s.area.right == area.right &&
                s.area.bottom == area.bottom)
                return &s;
        return nullptr;
    }

    static Window Create(Display* d, const ScreenArea& area) {
        XSetWindowAttributes attrs{};
        // Keeps the window manager from framing or moving the window, so it lies exactly on the
        // area.
        attrs.override_redirect = True;
        attrs.save_under = True;
        const Window w = XCreateWindow(d, DefaultRootWindow(d), area.left, area.top,
                                       static_cast<unsigned>(area.Width()),
                                       static_cast<unsigned>(area.Height()), 0, CopyFromParent,
                                       InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWSaveUnder, &attrs);
        XStoreName(d, w, "Brivanta Target");
        // Clicks and the pointer go to the windows beneath.
        XShapeCombineRectangles(d, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        return w;
    }

    static void SetPicture(Display* d, Shown& s, const QImage& picture) {
        const int screen = DefaultScreen(d);
        const auto w = static_cast<unsigned>(s.area.Width());
        const auto h = static_cast<unsigned>(s.area.Height());
        // An entry's area never changes, so its first pixmap fits every later picture.
        if (s.pixmap == None)
            s.pixmap = XCreatePixmap(d, s.window, w, h, static_cast<unsigned>(DefaultDepth(d, screen)));
        XImage* image = XCreateImage(d, DefaultVisual(d, screen),
                                     static_cast<unsigned>(DefaultDepth(d, screen)), ZPixmap, 0,
                                     nullptr, w, h, 32, 0);
        if (!image)
            return;
        // Xlib worked out the line length, padding included: at 400 bytes a line, 50 lines need
        // 20000 bytes.
        std::vector<char> bytes(static_cast<std::size_t>(image->bytes_per_line) * h);
        image->data = bytes.data();
        x11::FromQImage(picture.convertToFormat(QImage::Format_RGB32), *image);
        const GC gc = XCreateGC(d, s.pixmap, 0, nullptr);
        XPutImage(d, s.pixmap, gc, image, 0, 0, 0, 0, w, h);
        XFreeGC(d, gc);
        image->data = nullptr; // ours, not Xlib's
        XDestroyImage(image);
        XSetWindowBackgroundPixmap(d, s.window, s.pixmap);
        // A new background alone leaves the pixels of a mapped window as they were; clearing
        // paints it at once.
        XClearWindow(d, s.window);
    }

    std::mutex mutex_;
    x11::DisplayPtr display_;
    std::vector<Shown> shown_;
};

} // namespace

std::unique_ptr<TargetLayer> OpenTargetLayer() {
    x11::DisplayPtr display = x11::OpenDisplay();
    if (!display)
        return nullptr;
    return std::make_unique<TargetLayerX11>(std::move(display));
}

} // namespace brivanta
