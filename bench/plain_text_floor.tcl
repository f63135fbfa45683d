# The floor for the window's large-text figures: the same texts in a plain Tk text widget.
# Usage: wish bench/plain_text_floor.tcl DATA_FILE MODEL_FILE ?LONG_LINE_FILE ...?
# Prints the time to show each file and the longest of ten keys typed into each; a long-line
# file (such as ide_large_file_benchmark's kelvane-bench-long-sum-*.mod) is typed into at the
# end of its longest line.
proc ms {script} {
    set start [clock microseconds]
    uplevel 1 $script
    return [expr {([clock microseconds] - $start) / 1000.0}]
}

proc read_file {path} {
    set channel [open $path r]
    fconfigure $channel -encoding utf-8
    set text [read $channel]
    close $channel
    return $text
}

# Label and path of each long-line file.
proc long_line_pairs {} {
    global long_line_paths
    set pairs {}
    foreach path $long_line_paths {
        lappend pairs "long-line [file tail $path]" $path
    }
    return $pairs
}

# The number of the text's longest line.
proc longest_line {} {
    set longest 1
    set most 0
    set lines [split [.t get 1.0 end-1c] \n]
    for {set line 0} {$line < [llength $lines]} {incr line} {
        set length [string length [lindex $lines $line]]
        if {$length > $most} {
            set most $length
            set longest [expr {$line + 1}]
        }
    }
    return $longest
}

lassign $argv data_path model_path
set long_line_paths [lrange $argv 2 end]
text .t -wrap none -undo 1
pack .t -fill both -expand 1
wm geometry . 1150x700
update

foreach {label path} [list data $data_path model $model_path {*}[long_line_pairs]] {
    set shown [ms {
        .t delete 1.0 end
        .t insert end [read_file $path]
        .t mark set insert 1.0
        update
    }]
    puts "open $label: $shown ms"
}

# The longest of ten keys typed at line 200 of each file, at the end of the longest line of
# the long-line files.
foreach {label path} [list data $data_path model $model_path {*}[long_line_pairs]] {
    .t delete 1.0 end
    .t insert end [read_file $path]
    .t mark set insert [expr {$label in {data model} ? "200.10" : "[longest_line].end"}]
    .t see insert
    focus -force .t
    update
    set longest 0
    for {set key 0} {$key < 10} {incr key} {
        set took [ms {
            event generate .t <KeyPress-7> -when tail
            update
        }]
        set longest [expr {max($longest, $took)}]
    }
    puts "longest key in the $label: $longest ms"
}
exit
