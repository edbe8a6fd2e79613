/*
 * Decides how Qt Quick draws web views by asking OpenGL for its renderer name.
 * ChooseWebViewRenderer makes a throwaway context on an offscreen surface, compares the name with
 * known software rasterizers and switches Qt Quick over if needed. The choice has to come before
 * Qt Quick starts drawing, since the graphics API cannot change afterwards.
 */
#include "platform/qt/SceneGraph.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/core/Diagnostics.h"
#include "platform/core/Text.h"

namespace Platform {

bool IsSoftwareGLRenderer(const std::string& renderer) {
  std::string name = renderer;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* software : {"llvmpipe", "softpipe", "software rasterizer", "swiftshader"}) {
    if (name.find(software) != std::string::npos) return true;
  }
  return false;
}

namespace {

// The renderer name of the OpenGL a window of this display would get; empty without one.
std::string GLRendererName() {
  QOpenGLContext context;
  if (!context.create()) return {};
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!surface.isValid() || !context.makeCurrent(&surface)) return {};
  const auto* name = context.functions()->glGetString(GL_RENDERER);
  // Copied while the context is still current, because the string belongs to OpenGL.
  std::string renderer = name ? reinterpret_cast<const char*>(name) : "";
  context.doneCurrent();
  return renderer;
}

}  // namespace

bool ChooseWebViewRenderer() {
  // Presence is what counts: a variable set to an empty value also stops the choice here.
  if (std::getenv("QT_QUICK_BACKEND") || std::getenv("QSG_RHI_BACKEND")) return false;
  const std::string renderer = GLRendererName();
  // An empty name means no usable OpenGL, which leads to the software renderer too.
  if (!renderer.empty() && !IsSoftwareGLRenderer(renderer)) return false;
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  DebugTraceLine(L"Web views draw with the software renderer (OpenGL: " +
                 (renderer.empty() ? std::wstring(L"none") : Utf8ToWide(renderer)) + L")");
  return true;
}

}  // namespace Platform
