/*
 * Borrows the frame's pixels without copying, so the frame must outlive the result.
 */
#include "host/picture_chain.h"

HostPicture HostPictureFor(int, const HostFrame &frame, int, int)
{
    return {frame.xrgb8888.data(), int(frame.width), int(frame.height)};
}
