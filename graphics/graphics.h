// 2D drawing layer.
#pragma once

// Releases what the drawing layer holds; it holds nothing yet, the hook keeps teardown in order.
void Graphics_Destroy();
