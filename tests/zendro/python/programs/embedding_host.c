/* Stands in for an application that embeds Python, installed as a program named python3: whatever
   its arguments, it runs the program $PROGRAM in a thread and notes each start in the file $STARTS.
   Its own guard lets a third start run nothing. */

#define PY_SSIZE_T_CLEAN
#include <Python.h>

static const char RUN[] =
    "import os, runpy, sys, threading\n"
    "with open(os.environ['STARTS'], 'a') as starts:\n"
    "    starts.write('started\\n')\n"
    "depth = int(os.environ.get('HOST_DEPTH', '0')) + 1\n"
    "os.environ['HOST_DEPTH'] = str(depth)\n"
    "if depth < 3:\n"
    "    thread = threading.Thread(target=runpy.run_path, args=(os.environ['PROGRAM'],),\n"
    "                              kwargs={'run_name': '__main__'})\n"
    "    thread.start()\n"
    "    thread.join()\n";

int main(int argc, char** argv) {
  PyConfig config;
  PyConfig_InitPythonConfig(&config);
  config.parse_argv = 0; /* its arguments are its own, not Python's */
  PyStatus status = PyConfig_SetBytesArgv(&config, argc, argv);
  if (!PyStatus_Exception(status)) {
    status = Py_InitializeFromConfig(&config);
  }
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) {
    Py_ExitStatusException(status);
  }
  int failed = PyRun_SimpleString(RUN);
  return Py_FinalizeEx() < 0 || failed ? 1 : 0;
}
