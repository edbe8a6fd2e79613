// How web views draw. Qt Quick, which hosts them, composes through OpenGL by default; where the
// only OpenGL is a software rasterizer (a virtual machine, a remote desktop, a machine without a
// graphics driver) every flush of a window holding a web view then composes the whole window
// through that rasterizer and copies it back. Qt Quick's own software renderer paints only what
// changed, for a fraction of the cost.
#pragma once

#include <string>

namespace Platform {

// True for the renderer names of OpenGL implementations that rasterize on the CPU ("llvmpipe
// (LLVM 15.0.6, 256 bits)", "softpipe", "Software Rasterizer", SwiftShader's).
bool IsSoftwareGLRenderer(const std::string& renderer);

// Picks Qt Quick's software renderer when no OpenGL context can be made or the OpenGL there is
// renders in software; a choice made in the environment (QT_QUICK_BACKEND, QSG_RHI_BACKEND)
// stands. Call once the application object exists and before the first web view. True when the
// software renderer was picked here.
bool ChooseWebViewRenderer();

}  // namespace Platform
