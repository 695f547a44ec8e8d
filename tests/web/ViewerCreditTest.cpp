/*
 * Runs scripted message sequences through ViewerCredit to fix its two separate limits. A next adds
 * a frame of credit that only a sent frame takes away, while other requests are limited by time.
 * The clock is passed in with each message, so no test has to wait.
 */
#include "ViewerCredit.h"

#include <QString>
#include <gtest/gtest.h>

#include <vector>

namespace {

using Verdict = ViewerCredit::Verdict;

struct Step {
    const char* message; // nullptr: a frame is sent
    qint64 at;           // ms
    Verdict verdict = Verdict::Taken;
};

// With every at 0 the whole run arrives at one moment.
std::vector<Step> repeated(const char* message, int count, qint64 from, qint64 every) {
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) steps.push_back({message, from + i * every});
    return steps;
}

TEST(ViewerCredit, CreditAndOtherRequestsStayWithinTheirLimits) {
    const int credit = ViewerCredit::MaxCredit, others = ViewerCredit::MaxOthersPerSecond;
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int creditAfter;
    };
    std::vector<Case> cases;
    {
        // Fills the credit at 0 ms; five seconds later one more is still refused, since time gives
        // no credit back.
        auto steps = repeated("next 2", credit, 0, 0);
        steps.push_back({"next 2", 5000, Verdict::TooManyFrames});
        cases.push_back({"a next past the credit, however late", steps, credit});
    }
    {
        std::vector<Step> steps;
        // Credit goes from 0 to 1 and back each round, so the number of requests alone never
        // closes a viewer.
        for (int i = 0; i < 50; ++i) {
            steps.push_back({"next 3", i * 10});
            steps.push_back({nullptr, i * 10 + 5});
        }
        cases.push_back({"a next after each frame, for ever", steps, 0});
    }
    {
        auto steps = repeated("scale 2", others, 0, 40);
        steps.push_back({"scale 3", 999, Verdict::TooManyRequests});
        cases.push_back({"scales past the limit within a second", steps, 0});
    }
    {
        auto steps = repeated("scale 2", others, 0, 0);
        // At 1000 ms the requests made at 0 no longer count.
        steps.push_back({"scale 3", 1000});
        steps.push_back({"next 3", 1001}); // frames do not count
        cases.push_back({"scales at the limit, then a new second", steps, 1});
    }
    {
        // The division rounds down, and the 2 leaves room for it: were the limit 30, 1000 / 28
        // gives 35 ms, or 29 requests in a second.
        auto steps = repeated("scale 2", others * 10, 0, 1000 / (others - 2));
        cases.push_back({"scales just under the limit, for long", steps, 0});
    }
    // The malformed message leaves the credit of the one before it.
    cases.push_back({"anything else", {{"next 2", 0}, {"hello", 1, Verdict::Malformed}}, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewerCredit requests;
        for (const Step& step : c.steps) {
            if (!step.message) {
                requests.takeCredit();
                continue;
            }
            ASSERT_EQ(requests.read(QString::fromLatin1(step.message), step.at), step.verdict) << step.message << " at " << step.at;
        }
        EXPECT_EQ(requests.credit(), c.creditAfter);
    }
}

TEST(ViewerCredit, TheScaleIsTheLastTakenOnTheGrid) {
    ViewerCredit requests;
    EXPECT_EQ(requests.scale(), 1.0);
    // A next sets the scale as well: 2.51 goes to the nearest grid step, 2.5.
    requests.read(u"next 2.51", 0);
    EXPECT_EQ(requests.scale(), 2.5);
    requests.read(u"scale 5.999999999", 1);
    EXPECT_EQ(requests.scale(), 6.0);
    // A message that cannot be read changes nothing.
    requests.read(u"scale x", 2);
    EXPECT_EQ(requests.scale(), 6.0);
}

} // namespace
