# Reads Anys with Combat's CDR decoder and prints each as Combat sees it.
#
#   tclsh read_anys.tcl <order> <file> [<order> <file>...]
#
# <order> is 0 for big-endian, 1 for little-endian; each file holds one
# Any's CDR form (its TypeCode, then its value). One line per file: the
# Any as Combat's list {type value}, or "error: <message>".
package require combat

foreach {order file} $argv {
    set f [open $file rb]
    set data [read $f]
    close $f
    set decoder [::Combat::CDR::Decoder #auto $data]
    [$decoder get_buffer] configure -byteorder $order
    if {[catch {$decoder Demarshal any} any]} {
        puts "error: $any"
    } else {
        puts $any
    }
    itcl::delete object $decoder
}
