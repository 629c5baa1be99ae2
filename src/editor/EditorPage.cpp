/*
 * Builds the container once and drops the page's reference on close, after which create can build
 * another.
 */
#include "editor/EditorPage.h"

#include <new>

#include "gui/CBitmap.h"
#include "gui/CViewContainer.h"

namespace kv9 {

EditorPage::~EditorPage()
{
    // Named explicitly because a destructor cannot dispatch to a derived class's close.
    EditorPage::close();
}

int EditorPage::create(gui::CFrame* frame)
{
    if (container != nullptr) return 0;
    auto* picture = new (std::nothrow) gui::CBitmap(bitmapId);
    if (picture == nullptr) return -1;
    const gui::CRect size(0, 0, picture->getWidth(), picture->getHeight());
    container = new (std::nothrow) gui::CViewContainer(size, frame, picture);
    picture->forget(); // the container remembers it
    if (container == nullptr) return -1;
    container->setMode(updateMode);
    return 0;
}

void EditorPage::close()
{
    // Clearing the pointer afterwards makes a second close harmless.
    if (container != nullptr) container->forget();
    container = nullptr;
}

} // namespace kv9
