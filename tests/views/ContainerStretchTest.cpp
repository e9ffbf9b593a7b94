/*
 * Checks that two overlays keep covering a container that changes size after they open. Both are
 * made through the same factory signature, so one loop runs the same resizes over a loading view
 * and a text-entry pop-up.
 */
#include "ScreenFixture.h"
#include "views/LoadingView.h"
#include "views/TextFieldPopUp.h"
#include "views/TextFieldPopUpDelegate.h"

#include <functional>

namespace {
class ContainerStretchTest : public ScreenFixture
{
};

// Both overlays start at the screen's size (the window's, the phone's without one) and then
// follow their container's changes.
TEST_F(ContainerStretchTest, OverlaysGrowAndShrinkWithTheirContainer)
{
    TextFieldPopUpDelegate delegate;
    struct Case
    {
        const char* name;
        std::function<QWidget*(QWidget*)> make;
    };
    const Case cases[] = {
        {"loading overlay",
         [](QWidget* view) {
             // The overlay gets its parent here, in the constructor, while the pop-up below gets
             // its own from showInView.
             auto* overlay = new LoadingView("Deleting...", true, view);
             overlay->startLoading();
             return overlay;
         }},
        {"text-entry pop-up",
         [&delegate](QWidget* view) {
             auto* popUp = new TextFieldPopUp("Enter a class code", &delegate, {"Join"});
             popUp->showInView(view);
             return popUp;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget view(screen.get());
        view.setGeometry(0, 64, 375, 603); // below a navigation bar
        view.show();
        QWidget* overlay = c.make(&view);
        EXPECT_EQ(overlay->geometry(), QRect(0, 0, 375, 667));
        view.resize(667, 375);
        // The overlay changes by the container's difference and doesn't copy its size. It starts
        // 667 - 603 = 64 taller and stays so: 375 + 64 = 439, then 600 + 64 = 664.
        EXPECT_EQ(overlay->geometry(), QRect(0, 0, 667, 439));
        view.resize(375, 600);
        EXPECT_EQ(overlay->geometry(), QRect(0, 0, 375, 664));
    }
}
} // namespace
