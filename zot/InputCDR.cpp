/*
 * Each constructor hands the buffer, byte order and GIOP version to the framework's reader and
 * adds only the ORB core pointer. The core is not owned, so it must outlive any use made of it
 * through the stream.
 */
#include "zot/InputCDR.h"

// The octets are not copied, so the caller's buffer must stay alive and unchanged while the stream
// reads it.
ZOT_InputCDR::ZOT_InputCDR(const char *buf, size_t size, int byte_order,
                           CORBA::Octet major_version,
                           CORBA::Octet minor_version, ZOT_ORB_Core *orb_core)
    : QEL_InputCDR(buf, size, byte_order, major_version, minor_version),
      orb_core_(orb_core) {}

ZOT_InputCDR::ZOT_InputCDR(QEL_Data_Block *data,
                           QEL_Message_Block::Message_Flags flag,
                           int byte_order, CORBA::Octet major_version,
                           CORBA::Octet minor_version, ZOT_ORB_Core *orb_core)
    : QEL_InputCDR(data, flag, byte_order, major_version, minor_version),
      orb_core_(orb_core) {}

// Suits a message whose header was already parsed: with the message at offset 0, a read position
// of 12 starts at the body.
ZOT_InputCDR::ZOT_InputCDR(QEL_Data_Block *data,
                           QEL_Message_Block::Message_Flags flag,
                           size_t read_pointer_position,
                           size_t write_pointer_position, int byte_order,
                           CORBA::Octet major_version,
                           CORBA::Octet minor_version, ZOT_ORB_Core *orb_core)
    : QEL_InputCDR(data, flag, read_pointer_position, write_pointer_position,
                   byte_order, major_version, minor_version),
      orb_core_(orb_core) {}

ZOT_InputCDR::ZOT_InputCDR(const QEL_Message_Block *data, int byte_order,
                           CORBA::Octet major_version,
                           CORBA::Octet minor_version, QEL_Lock *lock,
                           ZOT_ORB_Core *orb_core)
    : QEL_InputCDR(data, byte_order, major_version, minor_version, lock),
      orb_core_(orb_core) {}
