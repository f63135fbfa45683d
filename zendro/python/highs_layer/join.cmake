# Joins the HiGHS layer's stage files into its one module file, in the order given:
#   cmake -DOUTPUT=gurobipy_highs.py -DSTAGES="workers.py|api.py|..." -P join.cmake
# The first stage opens with the module's docstring; the others follow it, each after two
# blank lines, as parts of the one namespace.
string(REPLACE "|" ";" stages "${STAGES}")
set(text "# Joined by the build from the stage files in zendro/python/highs_layer/: edit those.\n")
foreach(stage IN LISTS stages)
  file(READ "${stage}" part)
  string(APPEND text "\n\n${part}")
endforeach()
file(WRITE "${OUTPUT}.new" "${text}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
