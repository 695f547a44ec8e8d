/*
 * Keeps a short list of frames, matched by picture, version and region, so that one cut serves
 * several viewers. Callers try find() first, since cut() adds a frame without looking for an equal
 * one.
 */
#include "SharedFrames.h"

#include "FrameAtlas.h"
#include "KeptPicture.h"

#include <algorithm>

namespace {

bool current(const SharedFrame& frame) {
    const auto picture = frame.picture.lock();
    return picture && picture->version() == frame.version;
}

} // namespace

std::shared_ptr<SharedFrame> SharedFrames::find(const std::shared_ptr<KeptPicture>& picture, const QRegion& region) const {
    for (const auto& frame : frames_)
        if (frame->picture.lock() == picture && frame->version == picture->version() && frame->region == region)
            return frame;
    return nullptr;
}

std::shared_ptr<SharedFrame> SharedFrames::cut(const std::shared_ptr<KeptPicture>& picture, const QRegion& region) {
    prune();
    // After prune() only frames of unchanged pictures are left, so this drops the oldest still
    // findable one; its holders keep it through their own shared_ptr.
    if (int(frames_.size()) >= MaxFrames) frames_.erase(frames_.begin());
    auto frame = std::make_shared<SharedFrame>();
    frame->picture = picture;
    frame->version = picture->version();
    frame->region = region;
    frame->pictureSize = picture->image().size();
    frame->atlas = std::make_shared<const FrameAtlas>(picture->image(), region);
    frames_.push_back(frame);
    return frame;
}

void SharedFrames::prune() {
    frames_.erase(std::remove_if(frames_.begin(), frames_.end(), [](const auto& frame) { return !current(*frame); }),
                  frames_.end());
}
