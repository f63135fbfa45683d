# The floor for the window's large-text figures: the same texts in a plain Tk text widget.
# Usage: wish bench/plain_text_floor.tcl DATA_FILE MODEL_FILE
# Prints the time to show each file and the longest of ten keys typed into each.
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

lassign $argv data_path model_path
text .t -wrap none -undo 1
pack .t -fill both -expand 1
wm geometry . 1150x700
update

foreach {label path} [list data $data_path model $model_path] {
    set shown [ms {
        .t delete 1.0 end
        .t insert end [read_file $path]
        .t mark set insert 1.0
        update
    }]
    puts "open $label: $shown ms"
}

# The longest of ten keys typed at line 200 of each file.
foreach {label path} [list data $data_path model $model_path] {
    .t delete 1.0 end
    .t insert end [read_file $path]
    .t mark set insert 200.10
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
