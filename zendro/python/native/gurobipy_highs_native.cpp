// Native parts of the HiGHS layer (gurobipy_highs.py): quicksum, Var * number, and the making,
// naming, keys and solution values of many variables, for the layer's own classes.
// bind(Var, LinExpr) returns them bound to one copy of the layer; each does exactly what the
// layer's Python code does, and hands anything but the plain cases to that code.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <structmember.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace {

// A strong reference, released when it goes out of scope.
class Ref {
public:
  Ref() = default;
  explicit Ref(PyObject* owned) : object_(owned) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Py_XDECREF(object_); }

  PyObject* get() const { return object_; }
  PyObject* release() {
    PyObject* object = object_;
    object_ = nullptr;
    return object;
  }
  void reset(PyObject* owned) {
    PyObject* old = object_;
    object_ = owned;
    Py_XDECREF(old);
  }
  explicit operator bool() const { return object_ != nullptr; }

private:
  PyObject* object_ = nullptr;
};

// Where a class's __slots__ attribute lives inside its instances.
struct Slot {
  Py_ssize_t offset = 0;

  PyObject* borrowed(PyObject* instance) const {
    return *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(instance) + offset);
  }
  // Stores a new reference, as assigning the attribute does.
  void put(PyObject* instance, PyObject* owned) const {
    PyObject** place = reinterpret_cast<PyObject**>(reinterpret_cast<char*>(instance) + offset);
    PyObject* old = *place;
    *place = owned;
    Py_XDECREF(old);
  }
};

// The slot's place from the class's member descriptor; false with TypeError set otherwise.
bool find_slot(PyTypeObject* type, const char* name, Slot& slot) {
  Ref descriptor(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), name));
  if (!descriptor) {
    return false;
  }
  if (!Py_IS_TYPE(descriptor.get(), &PyMemberDescr_Type)) {
    PyErr_Format(PyExc_TypeError, "%s.%s is not a slot", type->tp_name, name);
    return false;
  }
  const PyMemberDef* member = reinterpret_cast<PyMemberDescrObject*>(descriptor.get())->d_member;
  if (member->type != T_OBJECT_EX || (member->flags & READONLY) != 0) {
    PyErr_Format(PyExc_TypeError, "%s.%s is not a writable object slot", type->tp_name, name);
    return false;
  }
  slot.offset = member->offset;
  return true;
}

// The layer's classes and where their attributes are.
struct Classes {
  PyTypeObject* var = nullptr;
  PyTypeObject* expr = nullptr;
  Slot var_model, var_index, var_name, var_x;
  Slot expr_idx, expr_coef, expr_const, expr_model, expr_side;

  bool find_slots() {
    return find_slot(var, "_model", var_model) && find_slot(var, "_index", var_index) &&
           find_slot(var, "VarName", var_name) && find_slot(var, "X", var_x) &&
           find_slot(expr, "_idx", expr_idx) && find_slot(expr, "_coef", expr_coef) &&
           find_slot(expr, "_const", expr_const) && find_slot(expr, "_model", expr_model) &&
           find_slot(expr, "_side", expr_side);
  }
  void hold() const {
    Py_INCREF(var);
    Py_INCREF(expr);
  }
  void release() {
    Py_CLEAR(var);
    Py_CLEAR(expr);
  }
  int visit(visitproc visit, void* arg) const {
    Py_VISIT(var);
    Py_VISIT(expr);
    return 0;
  }
};

// tp_dealloc of a collector-tracked type whose tp_clear is Clear.
template <inquiry Clear> void untrack_clear_free(PyObject* object) {
  PyObject_GC_UnTrack(object);
  Clear(object);
  Py_TYPE(object)->tp_free(object);
}

PyObject* new_instance(PyTypeObject* type) {
  return type->tp_alloc(type, 0);
}

PyObject* new_ref(PyObject* object) {
  Py_INCREF(object);
  return object;
}

// LinExpr.__new__(LinExpr) with its attributes set, its constant `zero` and nothing folded
// into it (its side None); takes the references given.
PyObject* new_expr(const Classes& classes, PyObject* idx, PyObject* coef, PyObject* zero,
                   PyObject* model) {
  Ref parts[] = {Ref(idx), Ref(coef), Ref(zero), Ref(model), Ref(new_ref(Py_None))};
  for (const Ref& part : parts) {
    if (!part) {
      return nullptr;
    }
  }
  PyObject* expr = new_instance(classes.expr);
  if (expr == nullptr) {
    return nullptr;
  }
  classes.expr_idx.put(expr, parts[0].release());
  classes.expr_coef.put(expr, parts[1].release());
  classes.expr_const.put(expr, parts[2].release());
  classes.expr_model.put(expr, parts[3].release());
  classes.expr_side.put(expr, parts[4].release());
  return expr;
}

PyObject* one_item_list(PyObject* item) {
  if (item == nullptr) {
    return nullptr;
  }
  PyObject* list = PyList_New(1);
  if (list == nullptr) {
    Py_DECREF(item);
    return nullptr;
  }
  PyList_SET_ITEM(list, 0, item);
  return list;
}

// --- Var * number ----------------------------------------------------------------------------

// Var.__mul__ and Var.__rmul__: a method descriptor that the class calls unbound, like the
// functions it replaces. A plain int or float gives the one-term LinExpr directly; any other
// operand goes to the layer's own method.
struct Multiply {
  PyObject_HEAD Classes classes;
  PyObject* fallback;
  PyObject* zero; // 0.0, the product's constant
  vectorcallfunc vectorcall;
};

PyObject* multiply_by_number(const Multiply& self, PyObject* var, PyObject* number) {
  PyObject* model = self.classes.var_model.borrowed(var);
  PyObject* index = self.classes.var_index.borrowed(var);
  if (model == nullptr || index == nullptr) {
    return nullptr;
  }
  return new_expr(self.classes, one_item_list(new_ref(index)),
                  one_item_list(PyNumber_Float(number)), new_ref(self.zero), new_ref(model));
}

PyObject* multiply_call(PyObject* callable, PyObject* const* args, size_t nargsf,
                        PyObject* kwnames) {
  const auto& self = *reinterpret_cast<Multiply*>(callable);
  if (PyVectorcall_NARGS(nargsf) == 2 && kwnames == nullptr &&
      PyObject_TypeCheck(args[0], self.classes.var) &&
      (PyFloat_CheckExact(args[1]) || PyLong_CheckExact(args[1]))) {
    if (PyObject* product = multiply_by_number(self, args[0], args[1])) {
      return product;
    }
    if (PyErr_Occurred()) {
      return nullptr;
    }
  }
  return PyObject_Vectorcall(self.fallback, args, nargsf, kwnames);
}

PyObject* multiply_get(PyObject* descriptor, PyObject* instance, PyObject*) {
  if (instance == nullptr || instance == Py_None) {
    return new_ref(descriptor);
  }
  return PyMethod_New(descriptor, instance);
}

int multiply_traverse(PyObject* object, visitproc visit, void* arg) {
  auto* self = reinterpret_cast<Multiply*>(object);
  Py_VISIT(self->fallback);
  return self->classes.visit(visit, arg);
}

int multiply_clear(PyObject* object) {
  auto* self = reinterpret_cast<Multiply*>(object);
  Py_CLEAR(self->fallback);
  Py_CLEAR(self->zero);
  self->classes.release();
  return 0;
}

PyTypeObject multiply_type = [] {
  PyTypeObject type{};
  Py_SET_REFCNT(&type, 1);
  type.tp_name = "gurobipy_highs_native.Multiply";
  type.tp_basicsize = sizeof(Multiply);
  type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
                  Py_TPFLAGS_METHOD_DESCRIPTOR;
  type.tp_doc = "Var * number without a Python frame; other operands go to the layer.";
  type.tp_vectorcall_offset = offsetof(Multiply, vectorcall);
  type.tp_call = PyVectorcall_Call;
  type.tp_descr_get = multiply_get;
  type.tp_traverse = multiply_traverse;
  type.tp_clear = multiply_clear;
  type.tp_dealloc = untrack_clear_free<multiply_clear>;
  return type;
}();

// --- the bound layer: quicksum and make_vars ------------------------------------------------

struct Layer {
  PyObject_HEAD Classes classes;
  PyObject* one;      // 1.0, the coefficient of a variable in a sum
  PyObject* add_name; // "_add"
  PyObject* multiply; // the Multiply descriptor
};

// A float's value into `value`; false for anything but a float.
bool float_value(PyObject* object, double& value) {
  if (object == nullptr || !PyFloat_CheckExact(object)) {
    return false;
  }
  value = PyFloat_AS_DOUBLE(object);
  return true;
}

// Whether a number is a float 0: a term with no constant and nothing folded into it leaves
// the sum's constant as it is.
bool is_float_zero(PyObject* number) {
  double value = 0.0;
  return float_value(number, value) && value == 0.0;
}

// list.extend(items); item by item from a list, which for the one-term products of a sum is
// cheaper than a slice assignment.
bool extend(PyObject* list, PyObject* items) {
  if (!PyList_CheckExact(items) || items == list) {
    const Py_ssize_t end = PyList_GET_SIZE(list);
    return PyList_SetSlice(list, end, end, items) == 0;
  }
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
    if (PyList_Append(list, PyList_GET_ITEM(items, i)) != 0) {
      return false;
    }
  }
  return true;
}

// The terms of a LinExpr of the sum's model appended to the sum; no where the term lacks its
// lists (the layer's own code then raises) or has a constant (the layer's own code folds it).
enum class Appended { yes, no, failed };

Appended append_expr(const Layer& layer, PyObject* idx, PyObject* coef, PyObject* term) {
  PyObject* term_idx = layer.classes.expr_idx.borrowed(term);
  PyObject* term_coef = layer.classes.expr_coef.borrowed(term);
  if (term_idx == nullptr || term_coef == nullptr ||
      !is_float_zero(layer.classes.expr_const.borrowed(term)) ||
      layer.classes.expr_side.borrowed(term) != Py_None) {
    return Appended::no;
  }
  const bool done = extend(idx, term_idx) && extend(coef, term_coef);
  return done ? Appended::yes : Appended::failed;
}

// Whether doubles a and b sum exactly to a number as written, as the layer's _exact_sum
// decides: one is 0, or both are whole and their magnitudes sum below 2**53.
bool exact_sum(double a, double b) {
  constexpr double whole_limit = 9007199254740992.0;
  const auto whole = [](double value) {
    return std::isfinite(value) && std::trunc(value) == value;
  };
  return a == 0.0 || b == 0.0 ||
         (whole(a) && whole(b) && std::fabs(a) + std::fabs(b) < whole_limit);
}

// A float added to the sum's constant where the layer's _fold sums them as doubles (the
// sum's constant is one number as written, and the two sum exactly); no otherwise, where
// the layer's own code folds it.
Appended append_float(const Layer& layer, PyObject* total, PyObject* term) {
  double constant = 0.0;
  const double value = PyFloat_AS_DOUBLE(term);
  if (layer.classes.expr_side.borrowed(total) != Py_None ||
      !float_value(layer.classes.expr_const.borrowed(total), constant) ||
      !exact_sum(constant, value)) {
    return Appended::no;
  }
  Ref new_constant(PyFloat_FromDouble(constant + value));
  if (!new_constant) {
    return Appended::failed;
  }
  layer.classes.expr_const.put(total, new_constant.release());
  return Appended::yes;
}

Appended append_var(const Layer& layer, PyObject* idx, PyObject* coef, PyObject* term) {
  PyObject* index = layer.classes.var_index.borrowed(term);
  if (index == nullptr) {
    return Appended::no;
  }
  const bool done = PyList_Append(idx, index) == 0 && PyList_Append(coef, layer.one) == 0;
  return done ? Appended::yes : Appended::failed;
}

// One term of quicksum: the fast cases of the layer's loop, else total._add(term, 1.0).
bool add_term(const Layer& layer, PyObject* total, PyObject* idx, PyObject* coef, Ref& model,
              PyObject* term) {
  const Classes& classes = layer.classes;
  PyTypeObject* kind = Py_TYPE(term);
  Appended appended = Appended::no;
  if (kind == classes.var && classes.var_model.borrowed(term) == model.get()) {
    appended = append_var(layer, idx, coef, term);
  } else if (kind == classes.expr && classes.expr_model.borrowed(term) == model.get()) {
    appended = append_expr(layer, idx, coef, term);
  } else if (kind == &PyFloat_Type) {
    appended = append_float(layer, total, term);
  }
  if (appended != Appended::no) {
    return appended == Appended::yes;
  }
  Ref done(PyObject_CallMethodObjArgs(total, layer.add_name, term, layer.one, nullptr));
  if (!done) {
    return false;
  }
  PyObject* total_model = classes.expr_model.borrowed(total);
  if (total_model == nullptr) {
    PyErr_SetString(PyExc_AttributeError, "_model");
    return false;
  }
  model.reset(new_ref(total_model));
  return true;
}

PyObject* quicksum(PyObject* object, PyObject* terms) {
  const auto& layer = *reinterpret_cast<Layer*>(object);
  Ref iterator(PyObject_GetIter(terms));
  if (!iterator) {
    return nullptr;
  }
  Ref idx(PyList_New(0));
  Ref coef(PyList_New(0));
  if (!idx || !coef) {
    return nullptr;
  }
  Ref total(new_expr(layer.classes, new_ref(idx.get()), new_ref(coef.get()),
                     PyFloat_FromDouble(0.0), new_ref(Py_None)));
  if (!total) {
    return nullptr;
  }
  Ref model(new_ref(Py_None));
  while (PyObject* next = PyIter_Next(iterator.get())) {
    Ref term(next);
    if (!add_term(layer, total.get(), idx.get(), coef.get(), model, term.get())) {
      return nullptr;
    }
  }
  return PyErr_Occurred() ? nullptr : total.release();
}

// One Var of make_vars: Var._make(model, index, name).
PyObject* new_var(const Classes& classes, PyObject* model, Py_ssize_t index, PyObject* name) {
  const int named = PyObject_IsTrue(name);
  if (named < 0) {
    return nullptr;
  }
  Ref var_index(PyLong_FromSsize_t(index));
  Ref var_name(named ? new_ref(name) : PyUnicode_FromFormat("C%zd", index));
  if (!var_index || !var_name) {
    return nullptr;
  }
  PyObject* var = new_instance(classes.var);
  if (var == nullptr) {
    return nullptr;
  }
  classes.var_model.put(var, new_ref(model));
  classes.var_index.put(var, var_index.release());
  classes.var_name.put(var, var_name.release());
  return var;
}

// make_vars(model, start, names): the list of Var._make(model, start + i, names[i]).
PyObject* make_vars(PyObject* object, PyObject* const* args, Py_ssize_t nargs) {
  const auto& layer = *reinterpret_cast<Layer*>(object);
  if (nargs != 3 || !PyList_Check(args[2])) {
    PyErr_SetString(PyExc_TypeError, "make_vars(model, start, names) takes a list of names");
    return nullptr;
  }
  const Py_ssize_t start = PyLong_AsSsize_t(args[1]);
  if (start == -1 && PyErr_Occurred()) {
    return nullptr;
  }
  PyObject* names = args[2];
  Ref vars(PyList_New(PyList_GET_SIZE(names)));
  if (!vars) {
    return nullptr;
  }
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(names); ++i) {
    PyObject* var = new_var(layer.classes, args[0], start + i, PyList_GET_ITEM(names, i));
    if (var == nullptr) {
      return nullptr;
    }
    PyList_SET_ITEM(vars.get(), i, var);
  }
  return vars.release();
}

// --- names of many variables ----------------------------------------------------------------

// Appends str(part) to text where that is plain to write: an exact int within 64 bits or an
// exact ASCII str; false otherwise.
bool append_name_part(std::string& text, PyObject* part) {
  if (PyLong_CheckExact(part)) {
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(part, &overflow);
    if (overflow != 0 || (number == -1 && PyErr_Occurred())) {
      PyErr_Clear();
      return false;
    }
    std::array<char, 24> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    text.append(digits.data(), written.ptr);
    return true;
  }
  if (PyUnicode_CheckExact(part) && PyUnicode_IS_ASCII(part)) {
    text.append(static_cast<const char*>(PyUnicode_DATA(part)),
                static_cast<std::size_t>(PyUnicode_GET_LENGTH(part)));
    return true;
  }
  return false;
}

// base[part,part] for one key (a tuple's items, or the key itself); false where a part is not
// plain to write.
bool append_bracket_name(std::string& text, PyObject* key) {
  text.push_back('[');
  if (PyTuple_CheckExact(key)) {
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(key); ++i) {
      if (i != 0) {
        text.push_back(',');
      }
      if (!append_name_part(text, PyTuple_GET_ITEM(key, i))) {
        return false;
      }
    }
  } else if (!append_name_part(text, key)) {
    return false;
  }
  text.push_back(']');
  return true;
}

PyObject* ascii_text(const std::string& text) {
  PyObject* result = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127);
  if (result != nullptr) {
    std::copy(text.begin(), text.end(), static_cast<char*>(PyUnicode_DATA(result)));
  }
  return result;
}

// bracket_names(base, keys): [f"{base}[{','.join(map(str, key))}]" for key in keys] (a key
// that is not a tuple stands alone), or None where the base or a part of a key is other than an
// ASCII str or a 64-bit int: the layer's own code then names them.
PyObject* bracket_names(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 2 || !PyUnicode_CheckExact(args[0]) || !PyList_CheckExact(args[1])) {
    PyErr_SetString(PyExc_TypeError, "bracket_names(base, keys) takes a str and a list");
    return nullptr;
  }
  PyObject* base = args[0];
  PyObject* keys = args[1];
  if (!PyUnicode_IS_ASCII(base)) {
    return new_ref(Py_None);
  }
  const std::string_view base_text(static_cast<const char*>(PyUnicode_DATA(base)),
                                   static_cast<std::size_t>(PyUnicode_GET_LENGTH(base)));
  Ref names(PyList_New(PyList_GET_SIZE(keys)));
  if (!names) {
    return nullptr;
  }
  std::string text;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys); ++i) {
    text.assign(base_text);
    if (!append_bracket_name(text, PyList_GET_ITEM(keys, i))) {
      return new_ref(Py_None);
    }
    PyObject* name = ascii_text(text);
    if (name == nullptr) {
      return nullptr;
    }
    PyList_SET_ITEM(names.get(), i, name);
  }
  return names.release();
}

// A one-dimensional contiguous buffer of doubles, released when it goes out of scope.
class Doubles {
public:
  Doubles() = default;
  Doubles(const Doubles&) = delete;
  Doubles& operator=(const Doubles&) = delete;
  ~Doubles() {
    if (opened_) {
      PyBuffer_Release(&view_);
    }
  }

  // False (no error set) where the object offers no such buffer.
  bool open(PyObject* object) {
    if (PyObject_GetBuffer(object, &view_, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
      PyErr_Clear();
      return false;
    }
    opened_ = true;
    return view_.ndim == 1 && view_.itemsize == sizeof(double) &&
           std::string_view(view_.format) == "d";
  }

  Py_ssize_t size() const { return view_.shape[0]; }
  double operator[](Py_ssize_t i) const { return static_cast<const double*>(view_.buf)[i]; }

private:
  Py_buffer view_{};
  bool opened_ = false;
};

// set_values(vars, values): var.X = value + 0.0 for each pair, as zip pairs them, where vars is
// a list of the layer's variables and values a one-dimensional array of float64; returns None
// without setting anything otherwise.
PyObject* set_values(PyObject* object, PyObject* const* args, Py_ssize_t nargs) {
  const auto& layer = *reinterpret_cast<Layer*>(object);
  if (nargs != 2) {
    PyErr_SetString(PyExc_TypeError, "set_values(vars, values) takes two arguments");
    return nullptr;
  }
  PyObject* vars = args[0];
  Doubles values;
  if (!PyList_CheckExact(vars) || !values.open(args[1])) {
    return new_ref(Py_None);
  }
  const Py_ssize_t count = std::min(PyList_GET_SIZE(vars), values.size());
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (!Py_IS_TYPE(PyList_GET_ITEM(vars, i), layer.classes.var)) {
      return new_ref(Py_None);
    }
  }
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* value = PyFloat_FromDouble(values[i] + 0.0);
    if (value == nullptr) {
      return nullptr;
    }
    layer.classes.var_x.put(PyList_GET_ITEM(vars, i), value);
  }
  return new_ref(Py_True);
}

PyObject* layer_multiply(PyObject* object, void*) {
  return new_ref(reinterpret_cast<Layer*>(object)->multiply);
}

int layer_traverse(PyObject* object, visitproc visit, void* arg) {
  auto* self = reinterpret_cast<Layer*>(object);
  Py_VISIT(self->multiply);
  return self->classes.visit(visit, arg);
}

int layer_clear(PyObject* object) {
  auto* self = reinterpret_cast<Layer*>(object);
  Py_CLEAR(self->multiply);
  Py_CLEAR(self->one);
  Py_CLEAR(self->add_name);
  self->classes.release();
  return 0;
}

std::array<PyMethodDef, 4> layer_methods{{
    {"quicksum", quicksum, METH_O, "quicksum(terms): the layer's quicksum."},
    {"make_vars", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(make_vars)),
     METH_FASTCALL, "make_vars(model, start, names): Var._make for each name, in order."},
    {"set_values", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(set_values)),
     METH_FASTCALL, "set_values(vars, values): X of each variable from a float64 array."},
    {nullptr, nullptr, 0, nullptr},
}};

std::array<PyGetSetDef, 2> layer_attributes{{
    {"multiply", layer_multiply, nullptr, "The descriptor for Var.__mul__ and __rmul__.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
}};

PyTypeObject layer_type = [] {
  PyTypeObject type{};
  Py_SET_REFCNT(&type, 1);
  type.tp_name = "gurobipy_highs_native.Layer";
  type.tp_basicsize = sizeof(Layer);
  type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
  type.tp_doc = "The native parts bound to one copy of the layer's classes.";
  type.tp_methods = layer_methods.data();
  type.tp_getset = layer_attributes.data();
  type.tp_traverse = layer_traverse;
  type.tp_clear = layer_clear;
  type.tp_dealloc = untrack_clear_free<layer_clear>;
  return type;
}();

// --- keys the collector need not follow ------------------------------------------------------

// Whether the collector follows the object, by its own rule for tuples' items.
bool may_be_tracked(PyObject* object) {
  return PyObject_IS_GC(object) && (!PyTuple_CheckExact(object) || PyObject_GC_IsTracked(object));
}

// untrack_plain_tuples(keys): stops the cyclic collector tracking each exact tuple of the list
// whose items it does not follow, which the collector itself does on its next pass over them
// (such a tuple can be in no cycle).
PyObject* untrack_plain_tuples(PyObject*, PyObject* keys) {
  if (!PyList_CheckExact(keys)) {
    PyErr_SetString(PyExc_TypeError, "untrack_plain_tuples(keys) takes a list");
    return nullptr;
  }
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys); ++i) {
    PyObject* key = PyList_GET_ITEM(keys, i);
    if (!PyTuple_CheckExact(key) || !PyObject_GC_IsTracked(key)) {
      continue;
    }
    bool plain = true;
    for (Py_ssize_t j = 0; plain && j < PyTuple_GET_SIZE(key); ++j) {
      plain = !may_be_tracked(PyTuple_GET_ITEM(key, j));
    }
    if (plain) {
      PyObject_GC_UnTrack(key);
    }
  }
  return new_ref(Py_None);
}

// --- bind ----------------------------------------------------------------------------------

bool read_classes(PyObject* const* args, Py_ssize_t nargs, Classes& classes) {
  if (nargs != 2 || !PyType_Check(args[0]) || !PyType_Check(args[1])) {
    PyErr_SetString(PyExc_TypeError, "bind(Var, LinExpr) takes the layer's two classes");
    return false;
  }
  classes.var = reinterpret_cast<PyTypeObject*>(args[0]);
  classes.expr = reinterpret_cast<PyTypeObject*>(args[1]);
  return classes.find_slots();
}

PyObject* new_multiply(const Classes& classes) {
  Ref fallback(PyObject_GetAttrString(reinterpret_cast<PyObject*>(classes.var), "__mul__"));
  Ref zero(PyFloat_FromDouble(0.0));
  if (!fallback || !zero) {
    return nullptr;
  }
  auto* multiply = PyObject_GC_New(Multiply, &multiply_type);
  if (multiply == nullptr) {
    return nullptr;
  }
  multiply->classes = classes;
  classes.hold();
  multiply->fallback = fallback.release();
  multiply->zero = zero.release();
  multiply->vectorcall = multiply_call;
  PyObject_GC_Track(multiply);
  return reinterpret_cast<PyObject*>(multiply);
}

PyObject* bind(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  Classes classes;
  if (!read_classes(args, nargs, classes)) {
    return nullptr;
  }
  Ref multiply(new_multiply(classes));
  Ref one(PyFloat_FromDouble(1.0));
  Ref add_name(PyUnicode_InternFromString("_add"));
  if (!multiply || !one || !add_name) {
    return nullptr;
  }
  auto* layer = PyObject_GC_New(Layer, &layer_type);
  if (layer == nullptr) {
    return nullptr;
  }
  layer->classes = classes;
  classes.hold();
  layer->multiply = multiply.release();
  layer->one = one.release();
  layer->add_name = add_name.release();
  PyObject_GC_Track(layer);
  return reinterpret_cast<PyObject*>(layer);
}

std::array<PyMethodDef, 4> module_methods{{
    {"bind", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(bind)), METH_FASTCALL,
     "bind(Var, LinExpr): the native parts for these classes of the layer."},
    {"bracket_names", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(bracket_names)),
     METH_FASTCALL, "bracket_names(base, keys): addVars' names for plain keys, or None."},
    {"untrack_plain_tuples", untrack_plain_tuples, METH_O,
     "untrack_plain_tuples(keys): the collector stops tracking tuples it need not follow."},
    {nullptr, nullptr, 0, nullptr},
}};

int ready_types(PyObject*) {
  return PyType_Ready(&multiply_type) < 0 || PyType_Ready(&layer_type) < 0 ? -1 : 0;
}

std::array<PyModuleDef_Slot, 2> module_slots{{
    {Py_mod_exec, reinterpret_cast<void*>(ready_types)},
    {0, nullptr},
}};

PyModuleDef module_definition = [] {
  PyModuleDef definition{};
  definition.m_base = PyModuleDef_HEAD_INIT;
  definition.m_name = "gurobipy_highs_native";
  definition.m_doc = "Native parts of the HiGHS layer's expression building.";
  definition.m_methods = module_methods.data();
  definition.m_slots = module_slots.data();
  return definition;
}();

} // namespace

PyMODINIT_FUNC PyInit_gurobipy_highs_native() {
  return PyModuleDef_Init(&module_definition);
}
