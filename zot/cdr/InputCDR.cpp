/*
 * Builds input streams by handing the data to the framework's reader and then recording the ORB
 * core and whether octets may be shared. All constructors but the plain copy derive that
 * permission from the core they are given, so a caller wanting a different answer must set it
 * after construction. The two throwing functions leave the choice of exception to
 * raise_cdr_failure and supply only the side, the minor code and the completion status.
 */
#include "zot/cdr/InputCDR.h"

#include <cerrno>

#include "zot/types/ORB_Constants.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/cdr/CDR_Failure.h"
#include "zot/types/SystemException.h"

// The initializer of share_octets_ reads the parameter, not the member, so it does not depend on
// the order in which the members are declared.
ZOT_InputCDR::ZOT_InputCDR(const char *buf, size_t size, int byte_order,
                           CORBA::Octet major_version,
                           CORBA::Octet minor_version, ZOT_ORB_Core *orb_core)
    : QEL_InputCDR(buf, size, byte_order, major_version, minor_version),
      orb_core_(orb_core), share_octets_(orb_core != nullptr) {}

ZOT_InputCDR::ZOT_InputCDR(size_t size, int byte_order,
                           CORBA::Octet major_version,
                           CORBA::Octet minor_version, ZOT_ORB_Core *orb_core)
    : QEL_InputCDR(size, byte_order, major_version, minor_version),
      orb_core_(orb_core), share_octets_(orb_core != nullptr) {}

ZOT_InputCDR::ZOT_InputCDR(QEL_Data_Block *data,
                           QEL_Message_Block::Message_Flags flag,
                           int byte_order, CORBA::Octet major_version,
                           CORBA::Octet minor_version, ZOT_ORB_Core *orb_core)
    : QEL_InputCDR(data, flag, byte_order, major_version, minor_version),
      orb_core_(orb_core), share_octets_(orb_core != nullptr) {}

ZOT_InputCDR::ZOT_InputCDR(QEL_Data_Block *data,
                           QEL_Message_Block::Message_Flags flag,
                           size_t read_pointer_position,
                           size_t write_pointer_position, int byte_order,
                           CORBA::Octet major_version,
                           CORBA::Octet minor_version, ZOT_ORB_Core *orb_core)
    : QEL_InputCDR(data, flag, read_pointer_position, write_pointer_position,
                   byte_order, major_version, minor_version),
      orb_core_(orb_core), share_octets_(orb_core != nullptr) {}

ZOT_InputCDR::ZOT_InputCDR(const QEL_Message_Block *data, int byte_order,
                           CORBA::Octet major_version,
                           CORBA::Octet minor_version, QEL_Lock *lock,
                           ZOT_ORB_Core *orb_core)
    : QEL_InputCDR(data, byte_order, major_version, minor_version, lock),
      orb_core_(orb_core), share_octets_(orb_core != nullptr) {}

// Takes the flag as it stands instead of deriving it: if rhs has a core but its sharing was
// cleared, the copy stays cleared too. The indirection tables are not taken along here, whereas
// assignment shares them.
ZOT_InputCDR::ZOT_InputCDR(const ZOT_InputCDR &rhs)
    : QEL_InputCDR(rhs), orb_core_(rhs.orb_core_),
      share_octets_(rhs.share_octets_) {}

// The flag follows the given core, not rhs: a core sets it even where rhs had it cleared, and null
// clears it. Whoever cleared it on rhs must do so again here.
ZOT_InputCDR::ZOT_InputCDR(const ZOT_InputCDR &rhs, ZOT_ORB_Core *orb_core)
    : QEL_InputCDR(rhs), orb_core_(orb_core),
      share_octets_(orb_core != nullptr) {}

// The core of rhs is not inherited: left at the default null, the new stream has no core and does
// not share octets, even if rhs does.
ZOT_InputCDR::ZOT_InputCDR(const ZOT_InputCDR &rhs, size_t size, size_t offset,
                           ZOT_ORB_Core *orb_core)
    : QEL_InputCDR(rhs, size, offset), orb_core_(orb_core),
      share_octets_(orb_core != nullptr) {}

ZOT_InputCDR::ZOT_InputCDR(const ZOT_InputCDR &rhs, size_t size,
                           ZOT_ORB_Core *orb_core)
    : QEL_InputCDR(rhs, size), orb_core_(orb_core),
      share_octets_(orb_core != nullptr) {}

ZOT_InputCDR::ZOT_InputCDR(Transfer_Contents rhs, ZOT_ORB_Core *orb_core)
    : QEL_InputCDR(rhs), orb_core_(orb_core),
      share_octets_(orb_core != nullptr) {}

ZOT_InputCDR::ZOT_InputCDR(const ZOT_OutputCDR &rhs,
                           QEL_Allocator *buffer_allocator,
                           QEL_Allocator *data_block_allocator,
                           QEL_Allocator *message_block_allocator,
                           ZOT_ORB_Core *orb_core)
    : QEL_InputCDR(rhs, buffer_allocator, data_block_allocator,
                   message_block_allocator),
      orb_core_(orb_core), share_octets_(orb_core != nullptr) {}

ZOT_InputCDR::~ZOT_InputCDR() = default;

void ZOT_InputCDR::clr_mb_flags(QEL_Message_Block::Message_Flags flags) {
  block().clr_flags(flags);
}

void ZOT_InputCDR::throw_stub_exception(int error_num) {
  // The minor code passed here counts for EINVAL only; the other errors bring their own.
  ZOT::raise_cdr_failure(error_num, ZOT::CDR_Side::CLIENT, CORBA::OMGVMCID | 6,
                         CORBA::COMPLETED_YES);
}

void ZOT_InputCDR::throw_skel_exception(int error_num) {
  ZOT::raise_cdr_failure(error_num, ZOT::CDR_Side::SERVER, CORBA::OMGVMCID | 5,
                         CORBA::COMPLETED_NO);
}

void ZOT_InputCDR::reset_vt_indirect_maps() {
  // A table exists only once a setter has handed it in, hence the null tests. Emptying acts on the
  // table itself, so another stream holding the same one finds it empty as well.
  if (repo_id_map_.get() != nullptr)
    repo_id_map_->unbind_all();
  if (codebase_url_map_.get() != nullptr)
    codebase_url_map_->unbind_all();
  if (value_map_.get() != nullptr)
    value_map_->unbind_all();
}
