// The six types of a contact's number as the contact windows show them: text and picture.
#pragma once

#include <QIcon>

namespace QN {

inline constexpr int kVoIPAddressTypeCount = 6;

// The type's picture from the number-type strip; an unknown type shows as "other".
QIcon AddressTypeIcon(int type);

}  // namespace QN
