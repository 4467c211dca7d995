// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/CompositorPhotograph.h"

#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandScreenCopy.h"

#include <QPainter>

namespace brivanta::wayland {

// Builds one picture out of separate copies of the outputs, on a connection that lasts for this
// call only. The outputs' logical areas are first united to find what exists, the wanted area sets
// the canvas, and each output that touches it is then captured and painted at its offset. Any
// failure leaves through the one lambda that records the reason and returns a null image.
QImage PhotographCompositor(const std::optional<ScreenArea>& area, std::string* whyNot) {
    const auto fail = [whyNot](std::string reason) {
        if (whyNot)
            *whyNot = std::move(reason);
        return QImage();
    };
    std::string why;
    auto connection = WaylandConnection::Open(&why);
    if (!connection)
        return fail(why);
    if (!connection->ScreenCopy())
        return fail("the compositor offers no screen copy (zwlr_screencopy_manager_v1)");
    ScreenArea all;
    for (const auto& o : connection->Outputs())
        if (o->PixelWidth() > 0 && o->PixelHeight() > 0)
            all = all.United(o->LogicalArea());
    const ScreenArea wanted = area ? *area : all;
    // Also catches a compositor with no usable output, where the union stays empty, before an
    // image of no size is made.
    if (wanted.Empty() || wanted.Intersected(all).Empty())
        return fail("no output of the compositor lies at the place asked for");
    QImage picture(wanted.Width(), wanted.Height(), QImage::Format_RGB32);
    if (picture.isNull())
        return fail("no memory for the picture");
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const auto& o : connection->Outputs()) {
        const ScreenArea place = o->LogicalArea();
        if (o->PixelWidth() <= 0 || o->PixelHeight() <= 0 || place.Intersected(wanted).Empty())
            continue;
        // One failed copy gives up the whole picture, so a black part means that no output lies
        // there and not that a copy was lost.
        const QImage shot = CaptureOutput(*connection, *o);
        if (shot.isNull())
            return fail("the compositor did not copy the output " + o->Name());
        // A scaled output has more pixels than logical units: fitted into its place.
        painter.drawImage(QRect(place.left - wanted.left, place.top - wanted.top, place.Width(),
                                place.Height()),
                          shot);
    }
    return picture;
}

} // namespace brivanta::wayland
