// Icons from picture files (the favicons of web sites, for example).
#pragma once

#include <QIcon>

#include <string>

// Loads the picture (any format the image readers know) into `icon`, scaled to size x size when
// `size` is above 0; false (icon untouched) when the file is missing or no picture.
bool LoadIconFromImageFile(const std::wstring& path, QIcon& icon, int size = 0);
