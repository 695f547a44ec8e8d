/*
 * Fixes the exact text a viewer may send: next or scale, one space, and a plain decimal number
 * that is then clamped and rounded to the grid.
 */
#include "ViewerRequest.h"

#include <QString>
#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(ViewerRequest, IsNextOrScaleWithAScaleClampedToTheGrid) {
    // No scale means the message must be refused. On the grid of sixteenths 2.70 falls to 2.6875
    // and 2.72 rises to 2.75. Three digits before the point pass and four do not; nine decimals
    // pass and ten do not.
    struct Case {
        const char* message;
        std::optional<double> scale;
        bool grantsFrame = true;
    } const cases[] = {
        {"next 1", 1.0}, {"next 2.6875", 2.6875}, {"next 0.1", ViewerRequest::MinScale}, {"next 999", ViewerRequest::MaxScale},
        {"next 0", ViewerRequest::MinScale}, {"next 5.999999999", 6.0}, {"next 2.70", 2.6875}, {"next 2.72", 2.75},
        {"scale 3.5", 3.5, false}, {"scale 1.000001", 1.0, false},
        {"next", std::nullopt}, {"next ", std::nullopt}, {"next 1.", std::nullopt}, {"next .5", std::nullopt},
        {"next -1", std::nullopt}, {"next 1e3", std::nullopt}, {"NEXT 1", std::nullopt}, {"next 1\n", std::nullopt},
        {"next nan", std::nullopt}, {"next 1234", std::nullopt}, {"", std::nullopt}, {"next 1.2.3", std::nullopt},
        {"next 1.0123456789", std::nullopt}, {"scale", std::nullopt}, {"scales 1", std::nullopt}, {"next  1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto request = ViewerRequest::fromMessage(QString::fromLatin1(c.message));
        // Must stop here on a mismatch, as the lines below dereference both values.
        ASSERT_EQ(request.has_value(), c.scale.has_value());
        if (!request) continue;
        // Exact comparison works because sixteenths have no rounding error in a double.
        EXPECT_EQ(request->scale, *c.scale);
        EXPECT_EQ(request->grantsFrame, c.grantsFrame);
    }
}

} // namespace
