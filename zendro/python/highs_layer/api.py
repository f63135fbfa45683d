# The layer's API, as generated programs use gurobipy's: GRB, Model, Var, LinExpr, quicksum,
# TempConstr, tupledict, parameters, and the native parts that take over quicksum, Var * number
# and addVars where they are built. It decides nothing about answers: Model.optimize hands the
# model to the solving stage as one matrix and reports the answer that stage returns.

import array
import contextlib
import decimal
import gc
import importlib
import importlib.machinery
import importlib.util
import itertools
import math
import numbers
import os
import re
import sys
import time

import numpy as np
import scipy.sparse as sp


__all__ = ["GRB", "GurobiError", "Model", "Var", "LinExpr", "TempConstr", "Constr",
           "GenConstr", "tupledict", "quicksum", "setParam"]


# Bounds and right-hand sides at or beyond this magnitude count as infinite.
_INFINITE_BOUND = 1e20
# HiGHS's primal feasibility tolerance, used where the layer decides feasibility itself.
_FEASIBILITY_TOL = 1e-7
# Standard error lines that start with this carry what the layer found about an answer.
_NOTE_PREFIX = "HiGHS layer: "
_MAX_NAME_LENGTH = 255
_QUADRATIC_MESSAGE = ("Products of variables (quadratic expressions) are not supported by "
                      "the HiGHS back end")


class GRB:
    """gurobipy's constants, with gurobipy's values."""

    INFINITY = 1e100
    BINARY = "B"
    INTEGER = "I"
    CONTINUOUS = "C"
    MINIMIZE = 1
    MAXIMIZE = -1
    LESS_EQUAL = "<"
    GREATER_EQUAL = ">"
    EQUAL = "="
    LOADED = 1
    OPTIMAL = 2
    INFEASIBLE = 3
    INF_OR_UNBD = 4
    UNBOUNDED = 5
    ITERATION_LIMIT = 7
    TIME_LIMIT = 9
    NUMERIC = 12
    SUBOPTIMAL = 13

    class Param:
        DualReductions = "DualReductions"
        IntegralityFocus = "IntegralityFocus"
        TimeLimit = "TimeLimit"


class GurobiError(Exception):
    """Raised where gurobipy raises its GurobiError."""

    def __init__(self, message, errno=10003):
        super().__init__(message)
        self.errno = errno
        self.message = message


# --- parameters -------------------------------------------------------------------------

def _check_dual_reductions(value):
    if not _is_number(value) or value not in (0, 1):
        raise GurobiError(f"Invalid value {value!r} for parameter DualReductions: use 0 or 1")
    return int(value)


def _check_integrality_focus(value):
    if not _is_number(value) or value not in (0, 1):
        raise GurobiError(f"Invalid value {value!r} for parameter IntegralityFocus: use 0 or 1")
    return int(value)


def _check_time_limit(value):
    if not isinstance(value, numbers.Real) or math.isnan(value) or value < 0:
        raise GurobiError(f"Invalid value {value!r} for parameter TimeLimit: use a number >= 0")
    return float(value)


_PARAMETERS = {
    "dualreductions": ("DualReductions", _check_dual_reductions, 1),
    "integralityfocus": ("IntegralityFocus", _check_integrality_focus, 0),
    "timelimit": ("TimeLimit", _check_time_limit, GRB.INFINITY),
}


# Parameters of gurobipy's default environment: every new Model starts from these.
_default_params = {name: default for name, _check, default in _PARAMETERS.values()}


def _checked_param(name, value):
    try:
        canonical, check, _default = _PARAMETERS[str(name).lower()]
    except KeyError:
        raise GurobiError(f"Unknown parameter '{name}'", errno=10007) from None
    return canonical, check(value)


def setParam(name, value):
    """Sets a parameter of the default environment, as gurobipy.setParam does."""
    canonical, checked = _checked_param(name, value)
    _default_params[canonical] = checked


# --- expressions ------------------------------------------------------------------------

def _is_number(value):
    return type(value) is float or type(value) is int or isinstance(value, numbers.Real)


def _number_of(value):
    """The value as a float where gurobipy takes a number: a number, or an expression without
    variables (its constant); None for anything else."""
    if _is_number(value):
        return float(value)
    if isinstance(value, LinExpr) and not value._idx:
        return value._const
    return None


def _same_model(a, b):
    if a is None:
        return b
    if b is not None and a is not b:
        raise GurobiError("Variables of different models cannot be combined")
    return a


_DIVISION_MESSAGE = ("Division by a variable or an expression is not supported by the HiGHS "
                     "back end")


class _Operand:
    """The operators that variables and expressions share; each builds a new expression from
    _new_expr(), a LinExpr equal to the operand."""

    __slots__ = ()

    def __add__(self, other):
        return self._new_expr()._add(other, 1.0)

    __radd__ = __add__

    def __sub__(self, other):
        return self._new_expr()._add(other, -1.0)

    def __rsub__(self, other):
        return self._new_expr()._scale(-1.0)._add(other, 1.0)

    def __truediv__(self, other):
        divisor = _number_of(other)
        if divisor is None:
            raise GurobiError(_DIVISION_MESSAGE)
        return self._new_expr()._divide(divisor)

    def __rtruediv__(self, other):
        raise GurobiError(_DIVISION_MESSAGE)

    def __pow__(self, other):
        raise GurobiError(_QUADRATIC_MESSAGE)

    def __pos__(self):
        return self._new_expr()

    def __le__(self, other):
        return TempConstr._of(self, other, GRB.LESS_EQUAL)

    def __ge__(self, other):
        return TempConstr._of(self, other, GRB.GREATER_EQUAL)

    def __eq__(self, other):
        return TempConstr._of(self, other, GRB.EQUAL)


# The arithmetic of constants as written: exact for sums and products of the decimals that
# doubles print as (a quotient is rounded at its 80th digit); an invalid operation (inf - inf)
# gives NaN, as doubles do.
_EXACT = decimal.Context(prec=80, traps=[])
# Whole doubles below this are whole numbers as written, and sum and multiply exactly.
_WHOLE_LIMIT = 2.0 ** 53


def _decimal_of(number):
    """The number as written: the decimal its shortest repr reads."""
    return decimal.Decimal(repr(float(number)))


def _half_ulp_unless_held(exact, double):
    """Half a unit in the last place of `double`, the double nearest the decimal `exact`,
    where it is not that decimal; else 0."""
    return 0.0 if exact == double else math.ulp(double) / 2


def _exact_sum(a, b):
    """Whether doubles a and b sum exactly to a number as written: one is 0, or both are whole
    and their magnitudes sum below _WHOLE_LIMIT."""
    return not a or not b or (a.is_integer() and b.is_integer()
                              and abs(a) + abs(b) < _WHOLE_LIMIT)


def _exactly_scaled(constant, factor):
    """Whether the double constant * factor is the number as written: the constant is 0, the
    factor 1 or -1, or both are whole and the product's magnitude is below _WHOLE_LIMIT."""
    return not constant or abs(factor) == 1.0 or (
        constant.is_integer() and factor.is_integer() and abs(constant * factor) < _WHOLE_LIMIT)


class _Written:
    """A constant that numbers were folded into, summed or scaled: `exact`, its value as
    written (the numbers as their shortest repr reads them, summed and scaled exactly), and
    `room`, the rounding its doubles can hide: half a unit in the last place of each number
    folded in, and of each sum and product the fold made, that a double cannot hold (0 where
    every one is a double: whole numbers, 0.5)."""

    __slots__ = ("exact", "room")

    def __init__(self, exact, room):
        self.exact = exact
        self.room = room

    @staticmethod
    def read(number):
        """A number as written (a double), the room of a decimal a double cannot hold."""
        exact = _decimal_of(number)
        return _Written(exact, _half_ulp_unless_held(exact, number))

    def plus(self, other):
        exact = _EXACT.add(self.exact, other.exact)
        return _Written(exact, self.room + other.room + _half_ulp_unless_held(exact,
                                                                             float(exact)))

    def negated(self):
        return _Written(self.exact.copy_negate(), self.room)

    def scaled(self, exact, factor):
        """This constant scaled by `factor`, which makes `exact` of its value as written."""
        return _Written(exact, self.room * abs(factor) +
                        _half_ulp_unless_held(exact, float(exact)))

    def side(self):
        """(side, room) of a row whose constant this is: the double nearest its value as
        written, and the room."""
        return float(self.exact), self.room


class LinExpr(_Operand):
    """A linear expression: terms (variable index, coefficient) and a constant.

    Terms are kept as two parallel lists that only grow; repeated variables are summed when
    the model is handed to HiGHS. In-place operators extend the lists, so long sums built
    with += or quicksum cost one append per term. `_side` is None where the constant is one
    number as written (or whole numbers summed exactly), else how numbers were folded into
    it (see _Written): `1073741823.1 + x - 1073741835.1` is -12 as written.
    """

    __slots__ = ("_idx", "_coef", "_const", "_model", "_side")

    def __init__(self, value=0.0):
        self._idx = []
        self._coef = []
        self._const = 0.0
        self._side = None
        self._model = None
        self._add(value, 1.0)

    def _copy(self):
        expr = LinExpr.__new__(LinExpr)
        expr._idx = self._idx.copy()
        expr._coef = self._coef.copy()
        expr._const = self._const
        expr._side = self._side
        expr._model = self._model
        return expr

    _new_expr = _copy

    def _add(self, value, scale):
        if isinstance(value, Var):
            self._model = _same_model(self._model, value._model)
            self._idx.append(value._index)
            self._coef.append(scale)
        elif isinstance(value, LinExpr):
            self._model = _same_model(self._model, value._model)
            self._idx.extend(value._idx)
            if scale == 1.0:
                self._coef.extend(value._coef)
            else:
                self._coef.extend([c * scale for c in value._coef])
            if value._const or value._side is not None:
                side = value._side
                self._fold(scale * value._const, side if scale > 0 or side is None
                           else side.negated())
        elif _is_number(value):
            if self._const or self._side is not None:
                self._fold(scale * float(value), None)
            else:
                self._const = scale * float(value)
        elif isinstance(value, TempConstr):
            raise GurobiError("A constraint cannot be used as a term of an expression")
        else:
            raise GurobiError(f"Unsupported type {type(value).__name__} in a linear expression")
        return self

    def _fold(self, constant, side):
        """Adds a constant to this expression's; `side` says how it was made, as _side does.
        Whole numbers sum exactly as doubles; other sums carry their value as written and
        the rounding of each number (see _Written)."""
        if side is None and self._side is None and _exact_sum(self._const, constant):
            self._const += constant
        elif side is None and not constant:
            return
        elif self._side is None and not self._const:
            self._const, self._side = constant, side
        else:
            mine = self._side or _Written.read(self._const)
            self._side = mine.plus(side or _Written.read(constant))
            self._const += constant

    def _scale(self, factor):
        number = _number_of(factor)
        if number is None and isinstance(factor, (Var, LinExpr)):
            raise GurobiError(_QUADRATIC_MESSAGE)
        if number is None:
            raise GurobiError(f"Cannot multiply an expression by {type(factor).__name__}")
        self._coef = [c * number for c in self._coef]
        constant = self._const
        if self._side is None and _exactly_scaled(constant, number):
            self._const = constant * number
        else:
            self._scale_constant(number, number, _EXACT.multiply)
        return self

    def _divide(self, divisor):
        factor = 1.0 / divisor
        self._coef = [c * factor for c in self._coef]
        if self._const or self._side is not None:
            self._scale_constant(factor, divisor, _EXACT.divide)
        return self

    def _scale_constant(self, factor, operand, operation):
        """The constant times the double `factor`, which rounds it: as written, `operation`
        (multiply or divide) by the number `operand`."""
        written = self._side or _Written.read(self._const)
        self._side = written.scaled(operation(written.exact, _decimal_of(operand)), factor)
        self._const *= factor

    def __mul__(self, other):
        if not self._idx and isinstance(other, (Var, LinExpr)):
            return other._new_expr()._scale(self._const)
        return self._copy()._scale(other)

    __rmul__ = __mul__

    def __rtruediv__(self, other):
        divisor = _number_of(self)
        if divisor is None or not _is_number(other):
            raise GurobiError(_DIVISION_MESSAGE)
        return LinExpr(float(other) / divisor)

    def __neg__(self):
        return self._copy()._scale(-1.0)

    def __iadd__(self, other):
        return self._add(other, 1.0)

    def __isub__(self, other):
        return self._add(other, -1.0)

    def __imul__(self, other):
        return self._scale(other)

    def __itruediv__(self, other):
        divisor = _number_of(other)
        if divisor is None:
            raise GurobiError(_DIVISION_MESSAGE)
        return self._divide(divisor)

    __hash__ = None

    def getConstant(self):
        return self._const

    def size(self):
        return len(self._idx)

    def __repr__(self):
        terms = [f"{c:g} {self._model._vars[i].VarName}" for i, c in zip(self._idx, self._coef)]
        if self._const or not terms:
            terms.append(f"{self._const:g}")
        return "<gurobi.LinExpr: " + " + ".join(terms) + ">"


class Var(_Operand):
    """A decision variable of a Model. It has no numeric value: use .X after optimize().

    VarName and X are plain attributes (read once per variable by every report); X is set
    while the model has a solution and unset otherwise.
    """

    __slots__ = ("_model", "_index", "VarName", "X")

    def __init__(self):
        raise GurobiError("Variables are created with Model.addVar or Model.addVars")

    @classmethod
    def _make(cls, model, index, name):
        var = cls.__new__(cls)
        var._model = model
        var._index = index
        var.VarName = name if name else f"C{index}"
        return var

    def __getattr__(self, name):
        if name == "X":
            raise AttributeError("Unable to retrieve attribute 'X'")
        raise AttributeError(f"'Var' object has no attribute '{name}'")

    @property
    def LB(self):
        return self._model._lb[self._index]

    @property
    def UB(self):
        return self._model._ub[self._index]

    @property
    def VType(self):
        return self._model._vtype_of(self._index)

    def _new_expr(self):
        return LinExpr(self)

    def __mul__(self, other):
        if type(other) is float or type(other) is int or _is_number(other):
            expr = LinExpr.__new__(LinExpr)
            expr._idx = [self._index]
            expr._coef = [float(other)]
            expr._const = 0.0
            expr._side = None
            expr._model = self._model
            return expr
        return self._new_expr()._scale(other)

    __rmul__ = __mul__

    def __neg__(self):
        return self * -1.0

    __hash__ = object.__hash__

    def __repr__(self):
        return f"<gurobi.Var {self.VarName}>"


def quicksum(terms):
    """Sums variables, expressions and numbers into one expression, in place."""
    total = LinExpr.__new__(LinExpr)
    total._idx = idx = []
    total._coef = coef = []
    total._const = 0.0
    total._side = None
    total._model = model = None
    for term in terms:
        kind = type(term)
        if kind is Var and term._model is model:
            idx.append(term._index)
            coef.append(1.0)
        elif kind is LinExpr and term._model is model:
            idx.extend(term._idx)
            coef.extend(term._coef)
            if term._const or term._side is not None:
                total._fold(term._const, term._side)
        else:
            total._add(term, 1.0)
            model = total._model
    return total


def _make_vars(model, start, names):
    """Var._make for each name, with indices from start on."""
    return list(map(Var._make, itertools.repeat(model), range(start, start + len(names)), names))


def _untrack_plain_tuples(keys):
    """The collector stops tracking a tuple that holds nothing it follows on its first pass
    over it; the native parts do that for addVars' keys at once, sparing that pass the visit."""


def _set_values(variables, values):
    """X of each variable from a NumPy array of values (-0.0 as 0.0)."""
    for var, value in zip(variables, values.tolist()):
        var.X = value + 0.0


class TempConstr:
    """A constraint built by <=, >= or ==, waiting to be added to a model.

    It stands for (left - right) sense 0. It has no truth value and cannot be compared.
    """

    __slots__ = ("_expr", "_sense")

    @classmethod
    def _of(cls, left, right, sense):
        if isinstance(right, TempConstr):
            raise GurobiError("A constraint cannot be compared with a variable or an "
                              "expression")
        constr = cls.__new__(cls)
        constr._expr = LinExpr(left)._add(right, -1.0)
        constr._sense = sense
        return constr

    def __bool__(self):
        raise GurobiError('Constraint has no bool value (are you trying "lb <= expr <= ub"?)')

    def _refuse_comparison(self, _other):
        raise GurobiError("A constraint cannot be compared (it has no value)")

    __eq__ = __le__ = __ge__ = __lt__ = __gt__ = __ne__ = _refuse_comparison
    __hash__ = None


class Constr:
    """A linear constraint of a Model."""

    __slots__ = ("ConstrName",)

    def __init__(self, name):
        self.ConstrName = name


class GenConstr:
    """An indicator constraint of a Model."""

    __slots__ = ("GenConstrName",)

    def __init__(self, name):
        self.GenConstrName = name


class tupledict(dict):
    """The mapping from keys to variables that Model.addVars returns."""


def _checked_name(name):
    if not isinstance(name, str):
        raise GurobiError(f"A name must be a str, not {type(name).__name__}")
    if len(name) > _MAX_NAME_LENGTH:
        raise GurobiError(f"Name too long (maximum name length is {_MAX_NAME_LENGTH} "
                          "characters)", errno=10005)
    return name


def _index_values(index):
    if isinstance(index, numbers.Integral) and not isinstance(index, bool):
        return range(index)
    return index


def _flat_key(parts):
    key = []
    for part in parts:
        key.extend(part if isinstance(part, tuple) else (part,))
    return tuple(key)


def _keys_of(indices):
    if len(indices) == 1:
        return list(_index_values(indices[0]))
    return [_flat_key(combo)
            for combo in itertools.product(*(list(_index_values(i)) for i in indices))]


def _names_for(base, keys):
    """gurobipy's names for addVars: base[1], base[1,a]; no base gives unnamed variables."""
    if not base:
        return [""] * len(keys)
    names = _bracket_names(base, keys)
    if names and max(map(len, names)) > _MAX_NAME_LENGTH:
        _checked_name(max(names, key=len))
    return names


def _bracket_names(base, keys):
    """base[part,part] for each key, each part as str() writes it."""
    arities = set(map(len, keys)) if set(map(type, keys)) == {tuple} else ()
    if len(arities) == 1:
        # One %-pattern for keys that are all tuples of one length: str() of each part.
        pattern = base.replace("%", "%%") + "[" + ",".join(["%s"] * arities.pop()) + "]"
        names = list(map(pattern.__mod__, keys))
    else:
        names = [f"{base}[{','.join(map(str, key)) if type(key) is tuple else key}]"
                 for key in keys]
    return names


_VTYPES = (GRB.BINARY, GRB.INTEGER, GRB.CONTINUOUS)


def _checked_vtype(vtype):
    if vtype not in _VTYPES:
        raise GurobiError(f"Invalid variable type {vtype!r}")
    return vtype


def _checked_bound(value, what):
    number = _number_of(value)
    if number is None or math.isnan(number):
        raise GurobiError(f"Invalid {what} {value!r}: a bound is a number")
    return number


@contextlib.contextmanager
def _gc_paused():
    """Holds off the cyclic garbage collector while many objects are made at once: its passes
    over them, which find nothing to free, would cost more than making them."""
    enabled = gc.isenabled()
    gc.disable()
    try:
        yield
    finally:
        if enabled:
            gc.enable()


# --- native parts -----------------------------------------------------------------------

_NATIVE_MODULE = "gurobipy_highs_native"
# Their folder from this file's: PREFIX/share/kelvane/python to PREFIX/lib/kelvane/python.
_NATIVE_FOLDER = (os.pardir, os.pardir, os.pardir, "lib", "kelvane", "python")


def _native_module():
    """The native parts built for the running Python in lib/kelvane/python of this file's
    prefix, or None: where there are none (an exported program, another Python version, a
    build without them) and where sys.modules holds None for them."""
    if _NATIVE_MODULE in sys.modules:
        return sys.modules[_NATIVE_MODULE]
    folder = os.path.dirname(globals().get("__file__") or "")
    if not folder:
        return None
    path = os.path.join(folder, *_NATIVE_FOLDER,
                        _NATIVE_MODULE + importlib.machinery.EXTENSION_SUFFIXES[0])
    if not os.path.isfile(path):
        return None
    spec = importlib.util.spec_from_file_location(_NATIVE_MODULE, path)
    try:
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
    except ImportError:
        return None
    sys.modules[_NATIVE_MODULE] = module
    return module


def _use_native_parts():
    """Puts the native quicksum, Var * number and what addVars and optimize do per variable in
    place of the Python code, which they match term for term; returns whether there were any."""
    global quicksum, _make_vars, _bracket_names, _set_values, _untrack_plain_tuples
    module = _native_module()
    if module is None:
        return False
    native = module.bind(Var, LinExpr)
    quicksum = native.quicksum
    _make_vars = native.make_vars
    _bracket_names = _native_or_python(module.bracket_names, _bracket_names)
    _set_values = _native_or_python(native.set_values, _set_values)
    _untrack_plain_tuples = module.untrack_plain_tuples
    Var.__mul__ = Var.__rmul__ = native.multiply
    return True


def _native_or_python(native, python):
    """A function that calls the native one and, where that answers None (arguments other
    than the plain ones it takes), the Python one."""
    def either(*args):
        answer = native(*args)
        return python(*args) if answer is None else answer
    return either


_NATIVE = _use_native_parts()


# --- the model --------------------------------------------------------------------------

class _Indicator:
    __slots__ = ("binvar", "value", "idx", "coef", "sense", "rhs", "name")

    def __init__(self, binvar, value, constr, name):
        self.binvar = binvar
        self.value = value
        self.idx = constr._expr._idx
        self.coef = constr._expr._coef
        self.sense = constr._sense
        self.rhs = -constr._expr._const
        self.name = name


# Names the generator gives the binaries it adds outside loops (those inside loops are
# unnamed): flags of `!=` and implications, and binaries of logical terms.
_AUXILIARY_NAME = re.compile(r"(?:neq_flag_|implication_flag_|(?:not|and|or|lit|cmp)_b[0-9]+_)")


def _is_auxiliary_name(name):
    """True for the name of a binary a generator adds for a comparison or a logical term: none,
    or one of its reserved names. Every variable a model declares is named after it, so an
    unnamed binary is one that the generator added. Such binaries follow from the model's
    own variables; the layer's search counts and branches on those first."""
    return not name or _AUXILIARY_NAME.match(name) is not None


class Model:
    """A gurobipy Model solved by HiGHS."""

    def __init__(self, name="", env=None):
        self.ModelName = _checked_name(name)
        self._params = dict(_default_params)
        self._vars = []
        self._lb = array.array("d")
        self._ub = array.array("d")
        self._vtype = bytearray()                 # GRB.BINARY, INTEGER or CONTINUOUS as bytes
        self._auxiliary = bytearray()             # 1 for a binary a generator added, else 0
        # The rows in compressed form: row r has the terms row_starts[r] to row_starts[r + 1].
        self._row_starts = array.array("q", [0])
        self._cols = array.array("q")             # variable index per term
        self._vals = array.array("d")             # coefficient per term
        self._senses = []
        self._rhs = array.array("d")
        self._room = array.array("d")             # per row, see _Written.side
        self._indicators = []
        self._objective = LinExpr()
        self._sense = GRB.MINIMIZE
        self._vars_with_x = 0  # the first variables, which hold X from the last solve
        self._reset_results()

    # building

    def addVar(self, lb=0.0, ub=GRB.INFINITY, *, vtype=GRB.CONTINUOUS, name=""):
        var_name = _checked_name(name)
        vtype = _checked_vtype(vtype)
        self._new_vars(1, lb, ub, vtype)
        self._auxiliary[-1] = vtype == GRB.BINARY and _is_auxiliary_name(var_name)
        var = Var._make(self, len(self._vars), var_name)
        self._vars.append(var)
        return var

    def addVars(self, *indices, lb=0.0, ub=GRB.INFINITY, vtype=GRB.CONTINUOUS, name=""):
        if not indices:
            raise GurobiError("Model.addVars needs at least one index argument")
        start = len(self._vars)
        with _gc_paused():
            keys = _keys_of(indices)
            _untrack_plain_tuples(keys)
            names = _names_for(_checked_name(name), keys)
            self._new_vars(len(keys), lb, ub, _checked_vtype(vtype))
            created = _make_vars(self, start, names)
            self._vars.extend(created)
            variables = tupledict(zip(keys, created))
        if len(variables) != len(keys):
            self._drop_vars_from(start)
            raise GurobiError("Duplicate keys in Model.addVars()")
        return variables

    def _new_vars(self, count, lb, ub, vtype):
        lb = _checked_bound(lb, "lower bound")
        ub = _checked_bound(ub, "upper bound")
        self._lb.extend(array.array("d", [lb]) * count)
        self._ub.extend(array.array("d", [ub]) * count)
        self._vtype.extend(vtype.encode("ascii") * count)
        self._auxiliary.extend(bytes(count))

    def _drop_vars_from(self, start):
        for values in (self._vars, self._lb, self._ub, self._vtype, self._auxiliary):
            del values[start:]

    def _vtype_of(self, index):
        return chr(self._vtype[index])

    def update(self):
        """Building is immediate here; kept for gurobipy's call sequence."""

    def setObjective(self, expr, sense=None):
        if isinstance(expr, TempConstr):
            raise GurobiError("The objective must be an expression, not a constraint")
        objective = LinExpr(expr)
        self._check_own(objective)
        if sense is not None:
            if sense not in (GRB.MINIMIZE, GRB.MAXIMIZE):
                raise GurobiError(f"Invalid objective sense {sense!r}")
            self._sense = sense
        self._objective = objective

    def addConstr(self, constr, name=""):
        if not isinstance(constr, TempConstr):
            raise GurobiError("Invalid argument to Model.addConstr: expected a constraint "
                              f"such as x + y <= 5, got {type(constr).__name__} {constr!r}")
        name = _checked_name(name)
        expr = constr._expr
        self._check_own(expr)
        # fromlist converts a list's items in one pass, faster than extend's iteration
        self._cols.fromlist(expr._idx)
        self._vals.fromlist(expr._coef)
        self._row_starts.append(len(self._cols))
        self._senses.append(constr._sense)
        if expr._side is None:
            self._rhs.append(-expr._const)
            self._room.append(0.0)
        else:
            side, room = expr._side.side()
            self._rhs.append(-side)
            self._room.append(room)
        return Constr(name)

    def addGenConstrIndicator(self, binvar, binval, lhs, sense=None, rhs=None, name=""):
        if not isinstance(binvar, Var) or binvar._model is not self:
            raise GurobiError("The indicator variable must be a variable of this model")
        if self._vtype_of(binvar._index) != GRB.BINARY:
            raise GurobiError(f"The indicator variable {binvar.VarName} must be binary")
        if _number_of(binval) not in (0, 1):
            raise GurobiError(f"The indicator value must be 0 or 1, not {binval!r}")
        if isinstance(lhs, TempConstr) and sense is None and rhs is None:
            constr = lhs
        elif sense in (GRB.LESS_EQUAL, GRB.GREATER_EQUAL, GRB.EQUAL) and rhs is not None:
            constr = TempConstr._of(lhs, rhs, sense)
        else:
            raise GurobiError("Invalid argument to Model.addGenConstrIndicator: expected a "
                              f"linear constraint, got {type(lhs).__name__} {lhs!r}")
        self._check_own(constr._expr)
        name = _checked_name(name)
        self._indicators.append(_Indicator(binvar, int(_number_of(binval)), constr, name))
        return GenConstr(name)

    def _check_own(self, expr):
        if expr._model is not None and expr._model is not self:
            raise GurobiError("The expression uses variables of another model")

    def setParam(self, paramname, newval):
        canonical, checked = _checked_param(paramname, newval)
        self._params[canonical] = checked

    def getVars(self):
        return list(self._vars)

    # solving

    def optimize(self):
        self._reset_results()
        started = time.perf_counter()
        try:
            limit = self._params["TimeLimit"]
            deadline = started + limit if limit < _INFINITE_BOUND else math.inf
            with _SOLVING_THREADS.solving(deadline):
                if self._vars:
                    problem = self._problem()
                    answer = _Solver(problem, self._indicators, deadline,
                                     self._params["DualReductions"] == 0,
                                     self._params["IntegralityFocus"] == 1).solve()
                    if answer.objective is not None:
                        answer.objective = problem.model_value(answer.objective)
                else:
                    answer = self._answer_without_variables()
                self._take(answer)
        finally:
            self._runtime = time.perf_counter() - started

    def _problem(self):
        n = len(self._vars)
        m = len(self._rhs)
        vals = np.array(self._vals, dtype=float)
        if not np.all(np.isfinite(vals)):
            raise GurobiError("A constraint has a coefficient that is NaN or infinite")
        matrix = sp.csr_matrix((vals, np.array(self._cols, dtype=np.int64),
                                np.array(self._row_starts, dtype=np.int64)), shape=(m, n))
        matrix.sum_duplicates()
        matrix.eliminate_zeros()
        lo, hi = _row_bounds(np.array(self._senses, dtype="<U1"),
                             np.array(self._rhs, dtype=float))
        vtype = np.frombuffer(bytes(self._vtype), dtype="S1")
        integer = vtype != GRB.CONTINUOUS.encode("ascii")
        lo, hi = _with_folding_room(matrix, integer, lo, hi, np.array(self._room))
        matrix, lo, hi = _merged_repeated_rows(matrix, lo, hi)
        objective = self._objective
        c = np.bincount(np.array(objective._idx, dtype=np.int64),
                        weights=np.array(objective._coef, dtype=float), minlength=n)
        if not np.all(np.isfinite(c)) or not math.isfinite(objective._const):
            raise GurobiError("The objective has a coefficient that is NaN or infinite")
        lb = _infinite_as_inf(np.array(self._lb, dtype=float))
        ub = _infinite_as_inf(np.array(self._ub, dtype=float))
        binary = vtype == GRB.BINARY.encode("ascii")
        lb[binary] = np.maximum(lb[binary], 0.0)
        ub[binary] = np.minimum(ub[binary], 1.0)
        auxiliary = np.frombuffer(bytes(self._auxiliary), dtype=np.uint8).astype(bool)
        unit = _objective_unit(c)
        return _Problem(c * (self._sense / unit), self._sense, objective._const, matrix, lo, hi,
                        lb, ub, integer.astype(np.uint8), integer & ~auxiliary, unit)

    def _answer_without_variables(self):
        constants = np.zeros(len(self._rhs))
        lo, hi = _row_bounds(np.array(self._senses, dtype="<U1"),
                             np.array(self._rhs, dtype=float))
        feasible = np.all(lo - _FEASIBILITY_TOL <= constants) and np.all(
            constants <= hi + _FEASIBILITY_TOL)
        if not feasible:
            return _Answer(GRB.INFEASIBLE)
        return _Answer(GRB.OPTIMAL, x=np.zeros(0), objective=self._objective._const,
                       is_mip=False)

    def _reset_results(self):
        self._status = GRB.LOADED
        for var in self._vars[:self._vars_with_x]:
            del var.X
        self._vars_with_x = 0
        self._objval = None
        self._mip_gap = None
        self._runtime = 0.0
        self._node_count = 0.0
        self._iter_count = 0.0

    def _take(self, answer):
        self._status = answer.status
        if answer.note:
            sys.stderr.write(f"{_NOTE_PREFIX}{answer.note}\n")
        if answer.x is not None:
            _set_values(self._vars, answer.x)
            self._vars_with_x = len(answer.x)
            self._objval = float(answer.objective)
        self._mip_gap = float(answer.mip_gap) if answer.is_mip else None
        self._node_count = float(answer.nodes)
        self._iter_count = float(answer.iterations)

    # attributes

    @property
    def status(self):
        return self._status

    Status = status

    @property
    def SolCount(self):
        """1 while the last solve left a point (X and ObjVal), proven optimal or not; else 0."""
        return 0 if self._objval is None else 1

    @property
    def ObjVal(self):
        if self._objval is None:
            raise AttributeError("Unable to retrieve attribute 'ObjVal'")
        return self._objval

    @property
    def MIPGap(self):
        if self._mip_gap is None:
            raise AttributeError("Unable to retrieve attribute 'MIPGap'")
        return self._mip_gap

    @property
    def Runtime(self):
        return self._runtime

    @property
    def NodeCount(self):
        return self._node_count

    @property
    def IterCount(self):
        """Simplex iterations of the LP solves (for a MIP: of its polishing LP)."""
        return self._iter_count
