#pragma once

#include <QByteArray>
#include <QRegion>
#include <QSize>

#include <memory>
#include <vector>

class FrameAtlas;
class KeptPicture;

// A frame cut from a kept picture: the pixels of a region, copied and
// encoded once for every viewer owed exactly those pixels.
struct SharedFrame {
    std::weak_ptr<const KeptPicture> picture;
    quint64 version = 0; // the picture's, when cut
    QRegion region;      // device pixels of the picture
    QSize pictureSize;
    std::shared_ptr<const FrameAtlas> atlas; // until encoded
    QByteArray message;                      // once encoded
};

// The frames cut from the kept pictures as they are now. Viewers of one
// picture that took the same frames are owed the same pixels at its next
// change: the first of them cuts the frame, the others get it, being encoded
// or encoded, as their credit comes. A frame stays findable until its
// picture changes or goes; whoever holds it keeps it beyond that.
class SharedFrames {
public:
    // Kept for all pictures together: in step, the viewers of a picture
    // share one or two, and each catches up with one of its own.
    static constexpr int MaxFrames = 8;

    // The frame of picture as it is now that carries region, if one is kept.
    std::shared_ptr<SharedFrame> find(const std::shared_ptr<KeptPicture>& picture, const QRegion& region) const;
    // Copies region's pixels of picture as it is now into a new frame, kept
    // in place of the oldest past MaxFrames.
    std::shared_ptr<SharedFrame> cut(const std::shared_ptr<KeptPicture>& picture, const QRegion& region);
    // Lets the frames of pictures that changed or went go.
    void prune();

private:
    std::vector<std::shared_ptr<SharedFrame>> frames_; // oldest first
};
