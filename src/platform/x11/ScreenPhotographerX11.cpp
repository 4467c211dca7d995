// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ScreenPhotographer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace brivanta {

namespace {

// XShmAttach fails asynchronously on a display that cannot share memory with us (a remote
// one): the error must be caught, not left to Xlib's default handler, which exits.
bool attachFailed = false;
// An Xlib error handler gets no user data, hence the flag at file scope. Xlib ignores the returned
// value.
int NoteAttachError(Display*, XErrorEvent*) {
    attachFailed = true;
    return 0;
}

/// Reads the root window through a shared-memory image (one copy on the server's side, none
/// over the socket); without the extension, or on a remote display, through XGetImage.
class ScreenPhotographerX11 final : public ScreenPhotographer {
public:
    // Takes over the connection, which the destructor closes. The screen's size is read once,
    // here, and fixes the size of the images. Whichever step of the shared-memory setup fails,
    // shmImage_ ends up null, and that is what sends Take to XGetImage.
    explicit ScreenPhotographerX11(Display* display) : display_(display) {
        const int screen = DefaultScreen(display_);
        root_ = RootWindow(display_, screen);
        width_ = DisplayWidth(display_, screen);
        height_ = DisplayHeight(display_, screen);
        Visual* visual = DefaultVisual(display_, screen);
        const int depth = DefaultDepth(display_, screen);
        // A pixel must read as 0xRRGGBB in its low 24 bits; with other masks Take reports an
        // error.
        trueColour_ = visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
                      visual->blue_mask == 0xff && (depth == 24 || depth == 32);
        if (trueColour_ && XShmQueryExtension(display_)) {
            shmImage_ = XShmCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap,
                                        nullptr, &segment_, static_cast<unsigned>(width_),
                                        static_cast<unsigned>(height_));
            if (shmImage_) {
                // Sized by the image's own row length, which may include padding: 7680 bytes a row
                // by 1080 rows is 8294400 bytes.
                segment_.shmid = shmget(IPC_PRIVATE,
                                        static_cast<std::size_t>(shmImage_->bytes_per_line) *
                                            static_cast<std::size_t>(height_),
                                        IPC_CREAT | 0600);
                if (segment_.shmid >= 0) {
                    segment_.shmaddr = shmImage_->data =
                        static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
                    segment_.readOnly = False;
                    // shmat reports failure as -1, not as null.
                    if (segment_.shmaddr != reinterpret_cast<char*>(-1)) {
                        attachFailed = false;
                        XErrorHandler previous = XSetErrorHandler(NoteAttachError);
                        attached_ = XShmAttach(display_, &segment_);
                        // XShmAttach only queues the request. The sync makes the server carry it
                        // out and delivers its error while our handler is still installed; without
                        // it the flag would be read too early.
                        XSync(display_, False);
                        XSetErrorHandler(previous);
                        attached_ = attached_ && !attachFailed;
                        if (!attached_) {
                            shmdt(segment_.shmaddr);
                        }
                    }
                    // Marked for removal now, so that a crash leaves no segment behind; it
                    // lives on while attached.
                    shmctl(segment_.shmid, IPC_RMID, nullptr);
                }
                if (!attached_) {
                    // The pixels belong to the segment, not to the image, so the pointer is
                    // cleared before the image is freed.
                    shmImage_->data = nullptr;
                    XDestroyImage(shmImage_);
                    shmImage_ = nullptr;
                }
            }
        }
    }

    ~ScreenPhotographerX11() override {
        if (shmImage_) {
            // The server lets go first, and the sync makes sure that it has, before our side
            // detaches. The segment is already marked for removal and goes with its last
            // attachment.
            XShmDetach(display_, &segment_);
            XSync(display_, False);
            shmdt(segment_.shmaddr);
            shmImage_->data = nullptr;
            XDestroyImage(shmImage_);
        }
        if (plainImage_) {
            // This image owns its pixels, which are freed with it.
            XDestroyImage(plainImage_);
        }
        // Last, because the detach above needs the connection.
        XCloseDisplay(display_);
    }

    // The photo is built on a pointer into the image's memory, with no copy made here. The next
    // Take overwrites the shared image or frees the plain one, so the pixels must be used before
    // then and while this object lives.
    Photo Take(std::string& error) override {
        if (!trueColour_) {
            error = "the screen's pixel layout is not 24-bit RGB";
            return {};
        }
        XImage* image = nullptr;
        if (shmImage_) {
            if (!XShmGetImage(display_, root_, shmImage_, 0, 0, AllPlanes)) {
                error = "the X server did not hand over the screen";
                return {};
            }
            image = shmImage_;
        } else {
            // Kept until now because the previous photo points into it. The result of XGetImage
            // replaces the pointer at once, so after a failure it is null and is not freed twice.
            if (plainImage_) {
                XDestroyImage(plainImage_);
            }
            plainImage_ = XGetImage(display_, root_, 0, 0, static_cast<unsigned>(width_),
                                    static_cast<unsigned>(height_), AllPlanes, ZPixmap);
            if (!plainImage_) {
                error = "the X server did not hand over the screen";
                return {};
            }
            image = plainImage_;
        }
        // A depth of 24 does not settle this: a server may pack such pixels into 3 bytes, which
        // the cast to 32-bit values below would misread.
        if (image->bits_per_pixel != 32) {
            error = "the screen's pixels are not 32 bits wide";
            return {};
        }
        // The row length goes along in bytes, since a row may be longer than width times 4.
        return {reinterpret_cast<const std::uint32_t*>(image->data), image->width, image->height,
                image->bytes_per_line};
    }

private:
    Display* display_;
    Window root_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool trueColour_ = false;
    XShmSegmentInfo segment_{};
    bool attached_ = false;
    XImage* shmImage_ = nullptr;
    XImage* plainImage_ = nullptr;
};

} // namespace

std::unique_ptr<ScreenPhotographer> OpenScreenPhotographer(const std::string& displayName,
                                                           std::string& error) {
    // A null name makes Xlib use the DISPLAY variable.
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display) {
        error = "cannot open the X display " +
                (displayName.empty() ? std::string("named by DISPLAY") : displayName);
        return nullptr;
    }
    // From here the photographer owns the connection.
    return std::make_unique<ScreenPhotographerX11>(display);
}

} // namespace brivanta
