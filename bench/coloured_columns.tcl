# What Tk's text widget costs to colour the start of one very long line, by how many columns
# are coloured: the figures that set the editors' colouring limit.
# Usage: wish bench/coloured_columns.tcl ?LINE_LENGTH? ?COLUMNS ...?
# The line holds a colour range on every column ("a.a.a...", two tags taking turns: the most
# ranges a line can carry). Times are the Tk thread's own (CPU) milliseconds, the least of
# three runs: adding the ranges and showing them, then one key typed at the line's end
# with the ranges taken off and added again, as the window does after a key.
proc cpu_ns {} {
    set channel [open /proc/self/schedstat r]
    set ns [lindex [read $channel] 0]
    close $channel
    return $ns
}

proc ms {script} {
    set start [cpu_ns]
    uplevel 1 $script
    return [expr {([cpu_ns] - $start) / 1e6}]
}

# Ranges over the first `columns` columns of line 2, alternately named and dotted.
proc ranges {columns} {
    set names {}
    set dots {}
    for {set column 0} {$column < $columns} {incr column 2} {
        lappend names 2.$column 2.[expr {$column + 1}]
        lappend dots 2.[expr {$column + 1}] 2.[expr {$column + 2}]
    }
    return [list $names $dots]
}

proc colour {names dots} {
    .t tag add NAME {*}$names
    .t tag add DOT {*}$dots
}

proc uncolour {} {
    .t tag remove NAME 2.0 3.0
    .t tag remove DOT 2.0 3.0
}

# {tag add and show} {key at the end, coloured again}, in milliseconds.
proc one_run {line columns} {
    .t delete 1.0 end
    .t insert end "first line\n$line\nlast line\n"
    .t mark set insert 2.end
    .t see insert
    update
    lassign [ranges $columns] names dots
    set shown [ms {colour $names $dots; update}]
    set key [ms {.t insert insert 7; uncolour; colour $names $dots; update}]
    return [list $shown $key]
}

set length [expr {$argc > 0 ? [lindex $argv 0] : 200000}]
set all_columns [expr {$argc > 1 ? [lrange $argv 1 end] : {400 600 800 1000 1200 1600}}]
text .t -wrap none -undo 1
pack .t -fill both -expand 1
wm geometry . 1150x700
.t tag configure NAME -foreground #abb2bf
.t tag configure DOT -foreground #5c6370
update
set line [string repeat a. [expr {$length / 2}]]
puts "a line of $length characters; CPU ms, least of 3 runs"
puts [format "%8s %14s %20s" columns "add and show" "key, coloured again"]
foreach columns $all_columns {
    set best_shown Inf
    set best_key Inf
    for {set run 0} {$run < 3} {incr run} {
        lassign [one_run $line $columns] shown key
        set best_shown [expr {min($best_shown, $shown)}]
        set best_key [expr {min($best_key, $key)}]
    }
    puts [format "%8d %14.1f %20.1f" $columns $best_shown $best_key]
}
exit
