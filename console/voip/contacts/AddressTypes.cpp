/*
 * Cuts an address type's square picture out of one horizontal strip, using the type number as
 * index.
 */
#include "console/voip/contacts/AddressTypes.h"

#include <QPixmap>

#include "common/ui/ResourceFiles.h"
#include "console/voip/VoIPRecords.h"

namespace QN {

QIcon AddressTypeIcon(int type) {
  const QPixmap strip = Telvar::ResourcePixmap(Telvar::IDB_ADDRESSTYPES);
  if (type < 0 || type >= kVoIPAddressTypeCount) type = kVoIPAddressOther;
  const int size = strip.height();
  // A null strip has height 0, so the width test alone would let it through.
  if (strip.isNull() || strip.width() < size * (type + 1)) return {};
  return QIcon(strip.copy(type * size, 0, size, size));
}

}  // namespace QN
