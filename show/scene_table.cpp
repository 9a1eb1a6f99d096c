// The scenes of the show in play order. A scene joins the show by adding its line here.
#include <cstring>

#include "show/scene.h"

const SceneEntry SceneTable[] = {
    {nullptr, nullptr, nullptr, nullptr, 0},
};

const SceneEntry* FindScene(const char* name) {
  for (const SceneEntry* scene = SceneTable; scene->name; ++scene)
    if (!std::strcmp(scene->name, name)) return scene;
  return nullptr;
}
