/*
 * Checks which OpenGL renderer names count as software rasterizers, and that a renderer already
 * chosen through an environment variable is left alone.
 */
#include "platform/qt/SceneGraph.h"

#include <gtest/gtest.h>

#include <QQuickWindow>
#include <cstdlib>

namespace {

TEST(SceneGraph, SoftwareRasterizersAreToldFromGraphicsDrivers) {
  // The AMD row mentions LLVM yet is a hardware driver, so a match on LLVM alone would misjudge
  // it.
  const struct {
    const char* renderer;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Google SwiftShader", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"NVIDIA GeForce GTX 1660/PCIe/SSE2", false},
      {"virgl", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Platform::IsSoftwareGLRenderer(c.renderer), c.software) << c.renderer;
  }
}

TEST(SceneGraph, ARendererChosenInTheEnvironmentStands) {
  for (const char* variable : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND"}) {
    setenv(variable, "opengl", 1);
    EXPECT_FALSE(Platform::ChooseWebViewRenderer()) << variable;
    EXPECT_TRUE(QQuickWindow::sceneGraphBackend().isEmpty()) << variable;
    // Cleared so that the next variable is tested on its own.
    unsetenv(variable);
  }
}

}  // namespace
