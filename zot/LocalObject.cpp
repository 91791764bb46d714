#include "zot/LocalObject.h"

namespace CORBA {

LocalObject::~LocalObject() = default;

} // namespace CORBA
