"""The part of gurobipy that generated programs use, solved by HiGHS through SciPy.

Models, variables, linear expressions and constraints, indicator constraints, parameters,
statuses and results behave as gurobipy's do; the model is handed to HiGHS
(scipy.optimize.milp, or linprog for a pure LP) as one sparse matrix. Indicator constraints
become big-M rows sized from the bounds that the other rows imply; a row of integer variables
with integer coefficients has its right-hand side moved onto the lattice of its values. After
a MIP solve the integer variables are fixed at their rounded values and the LP is solved
again, so the reported point satisfies every row exactly as stated; where that point is worse
than HiGHS's own, the integers HiGHS left off integral are rounded the other way too. Where
HiGHS's answers leave a small MIP unproven, and first of all for most small MIPs, the layer's
own branch and bound over the model's own integer variables (not the binaries a generator adds
for comparisons, which follow from them, through a column per value of each variable) settles
it.

This file is also inlined into exported programs as a module object of its own, so it keeps
its names to itself and imports nothing outside the standard library, NumPy and SciPy. Where
its native parts (gurobipy_highs_native) are built for it and the running Python, quicksum,
Var * number and addVars use them; everything else, and every run without them, is Python.
"""

import array
import contextlib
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
from fractions import Fraction

import numpy as np
import scipy
import scipy.sparse as sp


def _scipy_solvers():
    """Bounds, LinearConstraint, linprog and milp from SciPy's own modules, loaded without
    running scipy.optimize's __init__, which imports every optimiser SciPy has (a third of
    the time Python needs to start this layer). Any SciPy whose modules are laid out
    differently gets the ordinary import."""
    if "scipy.optimize" not in sys.modules:
        with contextlib.suppress(Exception):
            return _scipy_solvers_alone()
    from scipy.optimize import Bounds, LinearConstraint, linprog, milp
    return Bounds, LinearConstraint, linprog, milp


def _scipy_solvers_alone():
    folder = os.path.join(os.path.dirname(scipy.__file__), "optimize")
    spec = importlib.util.spec_from_file_location(
        "scipy.optimize", os.path.join(folder, "__init__.py"), submodule_search_locations=[folder])
    package = importlib.util.module_from_spec(spec)
    sys.modules["scipy.optimize"] = package
    try:
        # The HiGHS wrapper takes OptimizeWarning from the package while it loads.
        package.OptimizeWarning = importlib.import_module("scipy.optimize._optimize").OptimizeWarning
        constraints = importlib.import_module("scipy.optimize._constraints")
        linprog = importlib.import_module("scipy.optimize._linprog").linprog
        milp = importlib.import_module("scipy.optimize._milp").milp
        return constraints.Bounds, constraints.LinearConstraint, linprog, milp
    finally:
        # A later `import scipy.optimize` runs the real package, reusing these modules.
        del sys.modules["scipy.optimize"]
        with contextlib.suppress(AttributeError):
            del scipy.optimize


Bounds, LinearConstraint, linprog, milp = _scipy_solvers()

__all__ = ["GRB", "GurobiError", "Model", "Var", "LinExpr", "TempConstr", "Constr",
           "GenConstr", "tupledict", "quicksum", "setParam"]

# Bounds and right-hand sides at or beyond this magnitude count as infinite.
_INFINITE_BOUND = 1e20
# Relative MIP gap handed to HiGHS: far below the 1e-6 that answers are checked against.
_MIP_REL_GAP = 1e-9
# HiGHS's primal feasibility tolerance, used where the layer decides feasibility itself.
_FEASIBILITY_TOL = 1e-7
# MIPs with at most this many integer columns are always solved a second time without
# presolve (HiGHS's MIP presolve in SciPy 1.10 can cut off optimal points); larger ones when
# IntegralityFocus is set (rows that tie binaries to comparisons by big-M values, whose optimum
# presolve is known to cut off) or when the first answer fails its check.
_SECOND_SOLVE_MAX_INTEGERS = 64
# Tolerance of the check of a MIP point, in the units of each row's continuous variables:
# well below the margin of 1e-5 that separates the sides of a strict comparison.
_CHECK_TOL = 1e-8
# Integer variables of a checked point hold integral values to within this.
_INTEGRALITY_CHECK_TOL = 1e-9
# Relative rounding allowed in a row's activity, as a few units in the last place.
_ROUNDING = 1e-15
# The same for a point that must hold its rows exactly, but for one unit in the last place.
_EXACT_ROUNDING = 2.0 ** -52
# Branch-and-bound nodes of the feasibility solve that re-examines an infeasible verdict.
_CONFIRMATION_NODES = 1000
# Nested splits of a MIP point on a variable that HiGHS took as integral but is not.
_MAX_SPLITS = 6
# Solves of the parts of splits and cuts for one answer; parts past this stay unsettled.
_MAX_PART_SOLVES = 200
# Integer variables of a MIP point whose other rounding is polished when the point's rounding
# loses value against HiGHS's own.
_MAX_OTHER_ROUNDINGS = 8
# Binaries of a checked point of a logic model flipped one at a time, per pass, and passes
# while a flip improves the point; rows whose slack at the point is within this share of
# their scale count as active.
_MAX_FLIPS = 8
_MAX_FLIP_PASSES = 4
_ACTIVE_ROW_TOL = 1e-6
# Nodes of the layer's own branch and bound, which settles answers HiGHS's two MIP solves
# leave unproven; past this the answer stays unproven. A node takes a few milliseconds.
_MAX_SEARCH_NODES = 10000
# The same for a MIP too large to search whose solves found no point that holds every
# constraint: its nodes take longer, and without the search the answer is an error.
_MAX_LARGE_SEARCH_NODES = 2000
# An optimal answer of a MIP with rows of large entries whose own integers take at most this
# many combinations is searched beyond: HiGHS's solves can all stop at the same worse point.
_SEARCHED_BEYOND_COMBINATIONS = 2000
# A MIP small enough to search is searched from HiGHS's first answer with at most this many
# nodes before any other solve; most are settled there.
_FIRST_SEARCH_NODES = 1000
# MIPs whose own integer variables take at most this many combinations of values get that
# search (a million and more settle in a second where comparisons tie their binaries to the
# variables' values); a larger one keeps what the two solves found. Where they found no point that holds
# every constraint, the search runs whatever the size: else the answer is an error.
_SEARCH_MAX_COMBINATIONS = 10 ** 7
# HiGHS's branch and bound over a box of integer values visits about two nodes per
# combination of values at most; past this many per combination (and _MIN_NODE_CAP) it is
# going round in circles, as it can on a free column fixed by rows near 1e14 (250,000 nodes for
# 3,456 combinations, for minutes, past its own time limit). Such a solve gives no answer. Boxes
# of more than _MAX_CAPPED_COMBINATIONS combinations are not capped.
_NODES_PER_COMBINATION = 2
_MIN_NODE_CAP = 1000
_MAX_CAPPED_COMBINATIONS = 10 ** 6
# Objective values closer than this, relative to their size, count as the same.
_OBJECTIVE_TOL = 1e-9
# How far below an agreed optimum, relative to its size, a MIP's objective is cut off to look
# for a better point.
_CUTOFF_MARGIN = 1e-6
# Primal feasibility tolerance of a second polish of a MIP point whose first polish fails the
# check: well inside the check.
_POLISH_FEASIBILITY_TOL = 1e-10
# The polishes of a MIP point tried in turn until one holds the check, as (feasibility
# tolerance, continuous variables that equality rows fix pinned at their values): first with
# the pinned values, which HiGHS cannot move within its tolerance (a float fixed by integers,
# 5e-8 off under a coefficient of 1e7, meets a row it breaks by 0.5) and whose LP, when it has
# no solution, settles that the integers leave none; then without them (a row that holds only
# within rounding may leave the pinned values none) at HiGHS's own tolerance and the stricter
# one.
_POLISHES = ((None, True), (None, False), (_POLISH_FEASIBILITY_TOL, False))
# Standard error lines that start with this carry what the layer found about an answer.
_NOTE_PREFIX = "HiGHS layer: "
# Continuous columns whose values may reach 10**this or more are solved in scaled units.
_SCALED_COLUMN_EXPONENT = 4
# HiGHS refuses a model with a matrix entry of this magnitude or more ("Model error").
_HIGHS_LARGE_VALUE = 1e15
# A small MIP with a row whose largest entry reaches this is solved once more with such rows
# equilibrated: HiGHS's own scaling can leave the optimum of rows like these wrong.
_EQUILIBRATED_ROW_ENTRY = 1e6
# Indicator constraints without a finite big-M are solved by branching on their indicator
# variables, up to this many of them (2**n solves).
_MAX_BRANCHED_INDICATORS = 6
# Rounds of activity-based bound tightening before big-M values are taken.
_TIGHTENING_ROUNDS = 50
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
        return self._new_expr()._scale(1.0 / divisor)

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


class LinExpr(_Operand):
    """A linear expression: terms (variable index, coefficient) and a constant.

    Terms are kept as two parallel lists that only grow; repeated variables are summed when
    the model is handed to HiGHS. In-place operators extend the lists, so long sums built
    with += or quicksum cost one append per term.
    """

    __slots__ = ("_idx", "_coef", "_const", "_model")

    def __init__(self, value=0.0):
        self._idx = []
        self._coef = []
        self._const = 0.0
        self._model = None
        self._add(value, 1.0)

    def _copy(self):
        expr = LinExpr.__new__(LinExpr)
        expr._idx = self._idx.copy()
        expr._coef = self._coef.copy()
        expr._const = self._const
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
            self._const += scale * value._const
        elif _is_number(value):
            self._const += scale * float(value)
        elif isinstance(value, TempConstr):
            raise GurobiError("A constraint cannot be used as a term of an expression")
        else:
            raise GurobiError(f"Unsupported type {type(value).__name__} in a linear expression")
        return self

    def _scale(self, factor):
        number = _number_of(factor)
        if number is None and isinstance(factor, (Var, LinExpr)):
            raise GurobiError(_QUADRATIC_MESSAGE)
        if number is None:
            raise GurobiError(f"Cannot multiply an expression by {type(factor).__name__}")
        factor = number
        self._coef = [c * factor for c in self._coef]
        self._const *= factor
        return self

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
        return self._scale(1.0 / divisor)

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
    total._model = model = None
    for term in terms:
        kind = type(term)
        if kind is Var and term._model is model:
            idx.append(term._index)
            coef.append(1.0)
        elif kind is LinExpr and term._model is model:
            idx.extend(term._idx)
            coef.extend(term._coef)
            total._const += term._const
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
        self._rhs.append(-expr._const)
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
            if self._vars:
                answer = _Solver(self._problem(), self._indicators, deadline,
                                 self._params["DualReductions"] == 0,
                                 self._params["IntegralityFocus"] == 1).solve()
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
        matrix, lo, hi = _merged_repeated_rows(matrix, lo, hi)
        objective = self._objective
        c = np.bincount(np.array(objective._idx, dtype=np.int64),
                        weights=np.array(objective._coef, dtype=float), minlength=n)
        if not np.all(np.isfinite(c)) or not math.isfinite(objective._const):
            raise GurobiError("The objective has a coefficient that is NaN or infinite")
        vtype = np.frombuffer(bytes(self._vtype), dtype="S1")
        lb = _infinite_as_inf(np.array(self._lb, dtype=float))
        ub = _infinite_as_inf(np.array(self._ub, dtype=float))
        binary = vtype == GRB.BINARY.encode("ascii")
        lb[binary] = np.maximum(lb[binary], 0.0)
        ub[binary] = np.minimum(ub[binary], 1.0)
        integer = vtype != GRB.CONTINUOUS.encode("ascii")
        auxiliary = np.frombuffer(bytes(self._auxiliary), dtype=np.uint8).astype(bool)
        return _Problem(c * self._sense, self._sense, objective._const, matrix, lo, hi, lb, ub,
                        integer.astype(np.uint8), integer & ~auxiliary)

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


# --- solving ----------------------------------------------------------------------------

def _infinite_as_inf(values):
    values[values >= _INFINITE_BOUND] = np.inf
    values[values <= -_INFINITE_BOUND] = -np.inf
    return values


def _row_bounds(senses, rhs):
    if np.any(np.isnan(rhs)):
        raise GurobiError("A constraint has a right-hand side that is NaN")
    rhs = _infinite_as_inf(rhs.copy())
    lo = np.where(senses == GRB.LESS_EQUAL, -np.inf, rhs)
    hi = np.where(senses == GRB.GREATER_EQUAL, np.inf, rhs)
    return lo, hi


def _merged_repeated_rows(A, lo, hi):
    """A, lo and hi with each row whose terms repeat an earlier row's exactly, or negated, merged
    into that row (their bounds intersected). The model means the same; HiGHS's MIP presolve
    can cut the optimum off a model that holds such a pair (a comparison tied to a binary by
    rows written both ways round)."""
    m = A.shape[0]
    if m < 2 or A.nnz == 0:
        return A, lo, hi
    signed = A.tocsr(copy=True)
    signed.sort_indices()
    counts = np.diff(signed.indptr)
    filled = np.flatnonzero(counts > 0)
    sign = np.ones(m)
    sign[filled] = np.sign(signed.data[signed.indptr[filled]])
    signed.data *= np.repeat(sign, counts)
    with np.errstate(over="ignore"):
        mixed = (signed.indices.astype(np.uint64) * np.uint64(0x9E3779B97F4A7C15)) ^ \
            signed.data.view(np.uint64)
        digest = np.zeros(m, dtype=np.uint64)
        digest[filled] = np.add.reduceat(mixed, signed.indptr[filled])
    order = np.lexsort((np.arange(m), digest, counts))
    same = (counts[order][1:] == counts[order][:-1]) & (digest[order][1:] == digest[order][:-1])
    if not same.any():
        return A, lo, hi
    # Bounds of each row as the signed rows read them.
    low = np.where(sign > 0, lo, -hi)
    high = np.where(sign > 0, hi, -lo)
    # Rows in this order that repeat the one before them form runs; each run merges into its
    # first row.
    same[same] = _same_terms(signed, order[:-1][same], order[1:][same])
    starts = np.flatnonzero(np.concatenate(([True], ~same)))
    first = order[starts]
    low[first] = np.maximum.reduceat(low[order], starts)
    high[first] = np.minimum.reduceat(high[order], starts)
    keep = np.zeros(m, dtype=bool)
    keep[first] = True
    lo = np.where(sign > 0, low, -high)
    hi = np.where(sign > 0, high, -low)
    return A[keep], lo[keep], hi[keep]


def _same_terms(A, rows, others):
    """For each pair of rows of equal length, whether their terms are the same."""
    lengths = A.indptr[rows + 1] - A.indptr[rows]
    ends = np.cumsum(lengths)
    within = np.arange(ends[-1] if len(ends) else 0) - np.repeat(ends - lengths, lengths)
    at = np.repeat(A.indptr[rows], lengths) + within
    at_other = np.repeat(A.indptr[others], lengths) + within
    equal = (A.indices[at] == A.indices[at_other]) & (A.data[at] == A.data[at_other])
    # A pair differs where one of its terms does; empty rows are alike.
    differing = np.zeros(len(rows), dtype=bool)
    differing[np.repeat(np.arange(len(rows)), lengths)[~equal]] = True
    return ~differing


class _Problem:
    """What HiGHS receives: minimise c x subject to lo <= A x <= hi, lb <= x <= ub.

    The model's objective is sense * (c x) + constant. `own` marks the model's own integer
    columns: every integer column but the binaries a generator added (see
    _is_auxiliary_name).
    """

    __slots__ = ("c", "sense", "constant", "A", "lo", "hi", "lb", "ub", "integrality", "own")

    def __init__(self, c, sense, constant, A, lo, hi, lb, ub, integrality, own=None):
        self.c = c
        self.sense = sense
        self.constant = constant
        self.A = A
        self.lo = lo
        self.hi = hi
        self.lb = lb
        self.ub = ub
        self.integrality = integrality
        self.own = integrality.astype(bool) if own is None else own

    @property
    def is_mip(self):
        return bool(self.integrality.any())

    def with_bounds(self, lb, ub):
        return _Problem(self.c, self.sense, self.constant, self.A, self.lo, self.hi, lb, ub,
                        self.integrality, self.own)

    def with_rows(self, rows, lo, hi):
        return _Problem(self.c, self.sense, self.constant, sp.vstack([self.A, rows]).tocsr(),
                        np.concatenate([self.lo, lo]), np.concatenate([self.hi, hi]),
                        self.lb, self.ub, self.integrality, self.own)


class _Answer:
    __slots__ = ("status", "x", "objective", "mip_gap", "nodes", "iterations", "is_mip", "note")

    def __init__(self, status, x=None, objective=None, mip_gap=0.0, nodes=0, iterations=0,
                 is_mip=False, note=None):
        self.status = status
        self.x = x
        self.objective = objective
        self.mip_gap = mip_gap
        self.nodes = nodes
        self.iterations = iterations
        self.is_mip = is_mip
        self.note = note


class _OutOfTime(Exception):
    pass


class _UnboundedIndicators(Exception):
    """Indicator constraints whose left-hand side has no finite bound: no big-M sizes them."""

    def __init__(self, positions):
        super().__init__(positions)
        self.positions = positions


# How SciPy's linprog words an optimum of HiGHS's whose residuals fail its own check.
_RESIDUAL_MESSAGE = "The solution does not satisfy the constraints within the required tolerance"


def _status_of(result):
    if result.status == 0:
        return GRB.OPTIMAL
    if result.status == 1:
        return GRB.TIME_LIMIT if "Time limit" in result.message else GRB.ITERATION_LIMIT
    if "Model error" in result.message:
        return GRB.NUMERIC  # HiGHS refused the model: no verdict on it
    if result.status == 2:
        return GRB.INFEASIBLE
    if result.status == 3:
        return GRB.UNBOUNDED
    if "unbounded or infeasible" in result.message:
        return GRB.INF_OR_UNBD
    return GRB.NUMERIC


class _Solver:
    """One optimize() call: big-M rows, the HiGHS solve, the status retry and the polish."""

    def __init__(self, problem, indicators, deadline, settle_inf_or_unbd, integrality_focus=False):
        self.problem = problem
        self.indicators = indicators
        self.deadline = deadline
        self.settle_inf_or_unbd = settle_inf_or_unbd
        # Every MIP answer is confirmed by a solve without presolve, whatever the model's size.
        self.integrality_focus = integrality_focus
        self.iterations = 0
        self.nodes = 0
        self.scale = None  # (problem, column scale) of the last MIP solved

    def solve(self):
        try:
            answer = self.solved()
        except _UnboundedIndicators as unbounded:
            answer = self.branched(unbounded.positions)
        except _OutOfTime:
            answer = _Answer(GRB.TIME_LIMIT)
        answer.is_mip = self.problem.is_mip
        answer.nodes = self.nodes
        answer.iterations = self.iterations
        return answer

    def solved(self):
        original = self.problem
        if self.indicators:
            self.problem = _BigM(self).linearised(self.problem)
        answer = self.run(self.problem)
        if self.problem.is_mip and answer.status in (GRB.UNBOUNDED, GRB.INF_OR_UNBD) and \
                self.bounded():
            return _Vouching(self, original).vouched(answer)
        if answer.status == GRB.INF_OR_UNBD and self.settle_inf_or_unbd:
            answer = self.settled(self.problem)
        if self.problem.is_mip and answer.status in (GRB.OPTIMAL, GRB.INFEASIBLE,
                                                     GRB.ITERATION_LIMIT):
            answer = _Vouching(self, original).vouched(answer)
        return answer

    def bounded(self):
        """True when the bounds and rows bound every variable: the model cannot be unbounded
        then, and an unbounded verdict (HiGHS's presolve gives one on rows near 1e12) is
        checked like any other answer."""
        lb, ub = _tightened_bounds(self.problem)
        return bool(np.all(np.isfinite(lb)) and np.all(np.isfinite(ub)))

    def branched(self, positions):
        """Solves once per value of the indicator variables of the indicator constraints at
        `positions`: with the value the constraint's row holds, otherwise it is dropped. The
        best branch wins; an unbounded feasible branch makes the model unbounded."""
        if len(positions) > _MAX_BRANCHED_INDICATORS:
            name = self.indicators[positions[0]].name
            raise GurobiError(
                f"Indicator constraint '{name}' cannot be turned into a big-M row for the "
                "HiGHS back end: its left-hand side is unbounded over the model's other "
                f"constraints (and {len(positions)} such indicator constraints are too many "
                "to branch on). Give the variables it uses finite bounds.")
        branched = [self.indicators[p] for p in positions]
        others = [ind for i, ind in enumerate(self.indicators) if i not in set(positions)]
        answers = []
        for values in itertools.product((0, 1), repeat=len({id(i.binvar) for i in branched})):
            problem = _with_indicator_values(self.problem, branched, values)
            if problem is None:
                continue  # contradictory values for one indicator variable
            branch = _Solver(problem, others, self.deadline, self.settle_inf_or_unbd,
                             self.integrality_focus)
            answers.append(branch.solve())
            self.nodes += branch.nodes
            self.iterations += branch.iterations
        return _best_branch(answers, self.problem.sense)

    def remaining(self):
        left = self.deadline - time.perf_counter()
        if left <= 0:
            raise _OutOfTime()
        return left

    def run(self, problem, c=None, lb=None, ub=None, integer=True, presolve=True,
            feasibility_tol=None, node_limit=None, residuals_checked=True,
            equilibrated=False, own_units=False):
        """One HiGHS solve; x and objective are those of the model, not of HiGHS. Without
        `residuals_checked`, an LP optimum that SciPy's residual check refuses (an absolute
        tolerance, which rows with coefficients near 1e13 cannot meet) stays optimal. With
        `equilibrated`, the rows of large entries are handed over equilibrated. A MIP's
        continuous columns are handed over in scaled units unless `own_units`."""
        c = problem.c if c is None else c
        lb = problem.lb if lb is None else lb
        ub = problem.ub if ub is None else ub
        options = {"presolve": presolve}
        if feasibility_tol is not None:
            options["primal_feasibility_tolerance"] = feasibility_tol
        if math.isfinite(self.deadline):
            options["time_limit"] = self.remaining()
        mixed_integer = integer and problem.is_mip
        if mixed_integer:
            options["mip_rel_gap"] = _MIP_REL_GAP
            limits = [n for n in (node_limit, _node_cap(problem.integrality, lb, ub))
                      if n is not None]
            if limits:
                options["node_limit"] = min(limits)
            scale = np.ones(problem.A.shape[1]) if own_units else self.column_scale(problem)
            hand_over = _equilibrated_rows if equilibrated else _rows_within_limits
            rows = hand_over(problem.A @ sp.diags(scale), problem.lo, problem.hi)
            result = milp(c * scale, integrality=problem.integrality,
                          bounds=Bounds(lb / scale, ub / scale),
                          constraints=LinearConstraint(*rows), options=options)
            if result.x is not None:
                result.x = result.x * scale
            self.nodes += result.mip_node_count or 0
            gap = result.mip_gap if result.mip_gap is not None else 0.0
        else:
            hand_over = _equilibrated_rows if equilibrated else _rows_within_limits
            result = _linprog(c, *hand_over(problem.A, problem.lo, problem.hi), lb, ub, options)
            self.iterations += max(result.nit, 0)
            gap = 0.0
        status = _status_of(result)
        if not residuals_checked and _RESIDUAL_MESSAGE in result.message:
            status = GRB.OPTIMAL
        has_point = status == GRB.OPTIMAL or status == GRB.TIME_LIMIT and mixed_integer
        if result.x is None or not has_point:
            return _Answer(status)
        return _Answer(status, x=result.x,
                       objective=problem.sense * float(result.fun) + problem.constant,
                       mip_gap=gap)

    def column_scale(self, problem):
        """Per column, the unit HiGHS sees it in: a power of ten near the largest value the
        rows and bounds allow a continuous variable, over its largest coefficient where that
        is above 1, where that is large. HiGHS's MIP search stops at worse points, gap 0, when
        flows around 1e9 meet fixed costs around 1e8; the same model in scaled units solves
        right. A column whose coefficients are as large as its values keeps its unit: scaled,
        its coefficients would grow past the rest of the row (a float near 1e6 under a
        coefficient of 1e7 would meet 1e12), and HiGHS then loses feasible points at a
        comparison's boundary. Integer columns keep their unit. A declared bound far past the
        values the optimum takes makes the unit too coarse for them: see in_own_units."""
        if self.scale is None or self.scale[0] is not problem:
            lb, ub = _tightened_bounds(problem)
            coefficient = abs(problem.A).max(axis=0).toarray().ravel() if problem.A.shape[
                0] else np.zeros(len(lb))
            with np.errstate(invalid="ignore", divide="ignore"):
                largest = np.fmax(np.abs(np.where(np.isfinite(lb), lb, 0.0)),
                                  np.abs(np.where(np.isfinite(ub), ub, 0.0)))
                largest = largest / np.maximum(coefficient, 1.0)
                exponent = np.floor(np.log10(np.maximum(largest, 1.0)))
            scale = np.where(exponent >= _SCALED_COLUMN_EXPONENT, 10.0 ** exponent, 1.0)
            scale[problem.integrality.astype(bool)] = 1.0
            self.scale = (problem, scale)
        return self.scale[1]

    def settled(self, problem):
        """Tells infeasible from unbounded: a feasibility solve, then a solve without presolve."""
        feasibility = self.run(problem, c=np.zeros_like(problem.c))
        if feasibility.status != GRB.OPTIMAL:
            return _Answer(feasibility.status)
        answer = self.run(problem, presolve=False)
        if answer.status in (GRB.INF_OR_UNBD, GRB.UNBOUNDED):
            return _Answer(GRB.UNBOUNDED)
        if answer.status == GRB.INFEASIBLE:
            return _Answer(GRB.NUMERIC)
        return answer

    def polish(self, answer, feasibility_tol=None, pinned=False):
        """Fixes the integer variables at their rounded values (and, `pinned`, the continuous
        ones that equality rows then fix) and solves the LP again, at HiGHS's own feasibility
        tolerance or at `feasibility_tol`. With the integers fixed,
        HiGHS's presolve substitutes equality rows into rows near 1e11, and its rounding can
        make a point that holds every row exactly look infeasible; so an infeasible verdict
        gives way to a point found without presolve, but only one that holds every row to
        within the rounding of its terms (a point within HiGHS's tolerance of rows that
        cannot hold exactly must not overturn it)."""
        problem = self.problem
        integer = problem.integrality.astype(bool)
        fixed = np.round(answer.x[integer])
        lb = problem.lb.copy()
        ub = problem.ub.copy()
        lb[integer] = fixed
        ub[integer] = fixed
        if pinned:
            _pin_determined_columns(problem, lb, ub)
        polish = self.fixed_lp(lb, ub, fixed, feasibility_tol, presolve=True)
        if polish.status == GRB.INFEASIBLE:
            again = self.fixed_lp(lb, ub, fixed, feasibility_tol, presolve=False)
            if again.status == GRB.OPTIMAL and _holds(problem, [], again.x, tolerance=0.0,
                                                      rounding=_EXACT_ROUNDING):
                polish = again
        return polish

    def fixed_lp(self, lb, ub, fixed, feasibility_tol, presolve):
        """The LP with the integer variables fixed (`lb` and `ub` fix them at `fixed`)."""
        problem = self.problem
        lp = self.run(problem, lb=lb, ub=ub, integer=False, feasibility_tol=feasibility_tol,
                      presolve=presolve)
        if lp.status == GRB.TIME_LIMIT:
            raise _OutOfTime()
        if lp.x is not None:
            # HiGHS may return a fixed column off its value by its tolerance (or the column
            # scale's rounding), which a large coefficient turns into room past a margin: the
            # point is judged with its integers whole.
            lp.x[problem.integrality.astype(bool)] = fixed
            lp.objective = problem.sense * float(problem.c @ lp.x) + problem.constant
        return lp


class _Vouching:
    """What the layer reports for a MIP: HiGHS's answer only where it can vouch for it.

    HiGHS's MIP presolve (as SciPy 1.10 ships it) sometimes declares a feasible model
    infeasible or stops at a worse point with gap 0, and its integrality tolerance times a
    large big-M can hide a broken comparison. So every point is polished and checked against
    the original rows, bounds and indicator constraints; in a logic model (IntegralityFocus),
    a checked point whose binaries hold a float against a comparison's margin gives way to
    the same point with those binaries flipped, where that holds every constraint and is
    better; small MIPs, and any whose answer fails its check, are solved again without
    presolve, and the better checked point wins (a MIP small enough to search whose rows hold
    no large entries is first searched from the first solve's checked point, with a few
    nodes, and most end there); an optimum the two agree on, for a MIP
    small enough to search, stands once a solve with the objective cut off just below it finds
    no better point. Where the solves leave the answer unproven
    (they disagree, a point fails its check, an infeasible verdict meets a point, or a point
    needs integers HiGHS left off integral), the layer's own search settles it, for a MIP
    whose own integer variables take at most _SEARCH_MAX_COMBINATIONS combinations of values.
    For a larger MIP, a point that fails because HiGHS took a value as integral is split on
    that variable (one whose integers leave its floats no solution is cut out), and an
    infeasible verdict is confirmed by a solve without presolve and then by a feasibility
    solve. A small MIP with rows of large coefficients is solved a third time with those
    rows equilibrated, on which HiGHS can find a point its verdict on the rows as written
    missed; where its integers take few combinations of values, the layer's own search
    looks past an optimal answer too, as all three solves can stop at the same worse point.
    Where no solve gives a point that holds every constraint, the search settles the model
    whatever its size before the answer is an error.
    An answer the solves do not agree on comes back as SUBOPTIMAL with a note saying what
    was found.
    """

    def __init__(self, solver, original):
        self.solver = solver
        self.original = original
        self.part_solves_left = _MAX_PART_SOLVES
        # Whether the layer's own search settled an answer.
        self.search_settled = False
        # Whether a checked point stayed worse than the value of HiGHS's own point.
        self.polish_lost = False
        self.small_enough_to_search = None  # known once asked: see searchable

    @property
    def searchable(self):
        """True when the model's own integer variables take at most _SEARCH_MAX_COMBINATIONS
        combinations of values within the bounds the rows imply (the bounds are tightened
        only where a MIP's answer needs the search)."""
        if self.small_enough_to_search is None:
            self.small_enough_to_search = self.own_combinations() <= math.log(
                _SEARCH_MAX_COMBINATIONS)
        return self.small_enough_to_search

    def vouched(self, first):
        return self.cross_checked(self.compared(first))

    def in_own_units(self, answer):
        """A MIP whose continuous columns HiGHS saw in scaled units is solved once more in the
        model's own units, and a checked point of that solve that beats the answer is the
        answer: a declared bound far past the values the optimum takes (a float within +-1e10
        that the rows keep near 1) makes the scaled unit too coarse to tell those values apart,
        and HiGHS then stops at a worse point. (The solve without presolve that confirms small
        MIPs is made in the model's own units for the same reason.)"""
        solver = self.solver
        if not np.any(solver.column_scale(solver.problem) != 1.0):
            return answer
        try:
            point, _settled = self.checked(solver.run(solver.problem, own_units=True))
        except _OutOfTime:
            return answer
        if point is None or not _better(point.objective, answer.objective, self.original.sense):
            return answer
        return point

    def cross_checked(self, answer):
        """A small MIP with rows of large entries is solved once more with those rows
        equilibrated. A checked point of that solve that beats the answer (any point, for an
        infeasible answer) shows HiGHS's verdict on the rows as written was wrong: the layer's
        own search, started from it, settles the answer, else it comes back as SUBOPTIMAL with
        a note."""
        if self.search_settled or not (answer.status in (GRB.OPTIMAL, GRB.INFEASIBLE) and
                                       _has_large_rows(self.solver.problem) and self.searchable):
            return answer
        try:
            # Without presolve: HiGHS's MIP presolve aborts the whole process on some models
            # whose rows, so divided, hold entries near 1e-11 beside ones near 1.
            point, _settled = self.checked(self.solver.run(self.solver.problem, presolve=False,
                                                           equilibrated=True))
        except _OutOfTime:
            return answer
        if point is None or answer.status == GRB.OPTIMAL and not _better(
                point.objective, answer.objective, self.original.sense):
            return self.searched_beyond(answer)
        return self.settled_from(
            point, f"HiGHS's answer for the rows as written ({_STATUS_WORDS[answer.status]}) "
                   "was beaten by a solve with its rows of large coefficients scaled, whose "
                   "point holds every constraint; it is not proven optimal")

    def settled_from(self, point, note):
        """The answer of the layer's search started from the checked point, or, where the
        search does not settle, that point as SUBOPTIMAL with `note`."""
        found = self.searched(point)
        if found is not None:
            return found
        point.status = GRB.SUBOPTIMAL
        point.note = note
        return point

    def compared(self, first):
        first_point, _settled = self.checked(first)
        small = int(self.original.integrality.sum()) <= _SECOND_SOLVE_MAX_INTEGERS
        if first_point is not None and not small and not self.solver.integrality_focus:
            return self.in_own_units(first_point)
        found = self.searched_first(first_point)
        if found is not None:
            return found
        try:
            second = self.solver.run(self.solver.problem, presolve=False, own_units=True)
        except _OutOfTime:
            if first_point is None:
                raise
            first_point.status = GRB.TIME_LIMIT  # found, but not double-checked in time
            return first_point
        return self.agreed(first, first_point, second, *self.checked(second, presolve=False))

    def searched_first(self, first_point):
        """The answer of a short search from the first solve's checked point, for a MIP small
        enough to search whose rows hold no large entries (on those, HiGHS's LP verdicts at a
        node can be wrong, and the solves below judge the answer); None where it does not
        settle."""
        if _has_large_rows(self.solver.problem):
            return None
        return self.searched(first_point, nodes=min(_FIRST_SEARCH_NODES, _MAX_SEARCH_NODES))

    def checked(self, answer, presolve=True, bounds=None, depth=0):
        """(point, settled): the polished answer when its point holds every original
        constraint, else the best such point of the split below, else None; settled when
        that is the solve's optimum, or it found the model infeasible."""
        if answer.status != GRB.OPTIMAL:
            return None, answer.status == GRB.INFEASIBLE
        polish, no_solution = self.polished(answer)
        if polish is not None:
            point, settled = self.rounded_otherwise(answer, polish, bounds)
            return self.flipped(point, bounds), settled
        if self.searchable:
            return None, False  # the layer's search settles what a split would leave
        return self.split(answer, presolve, bounds, depth, no_solution)

    def polished(self, answer):
        """(point, no_solution): the first polish of the answer whose point holds every
        original constraint, or None; no_solution when the LP with its integers rounded has
        none, with the pinned floats or at HiGHS's own tolerance."""
        no_solution = False
        for tolerance, pinned in _POLISHES:
            polish = self.solver.polish(answer, tolerance, pinned)
            if polish.status == GRB.OPTIMAL and _holds(self.original, self.solver.indicators,
                                                       polish.x):
                polish.mip_gap = answer.mip_gap
                return polish, no_solution
            if polish.status == GRB.INFEASIBLE and tolerance is None:
                no_solution = True
                if pinned:
                    break
        return None, no_solution

    def rounded_otherwise(self, answer, polish, bounds):
        """(point, settled) for a checked polish. HiGHS takes a binary at 8.3e-7 as 0 while
        the rows read it as the room a margin needs, so the polish with it rounded can be
        worse than HiGHS's own value: then the other rounding of the variables HiGHS left off
        integral is polished too, all at once and one at a time, and the best checked point
        wins. One still worse than HiGHS's value is not settled, and its gap says by how
        much."""
        sense = self.original.sense
        if not _better(answer.objective, polish.objective, sense):
            return polish, True
        lb, ub = bounds if bounds is not None else (self.solver.problem.lb,
                                                    self.solver.problem.ub)
        for x in _other_roundings(answer.x, self.solver.problem.integrality, lb, ub):
            other, _no_solution = self.polished(_Answer(GRB.OPTIMAL, x=x,
                                                        objective=answer.objective,
                                                        mip_gap=answer.mip_gap))
            if other is not None and _better(other.objective, polish.objective, sense):
                polish = other
        if not _better(answer.objective, polish.objective, sense):
            return polish, True
        self.polish_lost = True
        loss = abs(polish.objective - answer.objective)
        polish.mip_gap = max(polish.mip_gap, loss / max(abs(polish.objective), 1e-10))
        return polish, False

    def flipped(self, point, bounds):
        """A checked point of a model whose logic rows are marked (IntegralityFocus), or a
        better one with binaries flipped: a comparison's margin of 1e-5 on a big-M row near
        1e4 lies within HiGHS's scaled tolerance, so HiGHS can leave a comparison's binary
        at the value that holds the float off its bound. Each binary whose flip relaxes a row
        of floats active at the point is flipped alone and polished; the best flip that holds every
        constraint and beats the point replaces it, pass after pass while one does. The
        point keeps the status and gap it had."""
        if not self.solver.integrality_focus:
            return point
        problem = self.solver.problem
        lb, ub = bounds if bounds is not None else (problem.lb, problem.ub)
        sense = self.original.sense
        for _ in range(_MAX_FLIP_PASSES):
            best = point
            for x in _relaxing_flips(problem, point.x, lb, ub):
                other, _no_solution = self.polished(_Answer(GRB.OPTIMAL, x=x,
                                                            objective=point.objective,
                                                            mip_gap=point.mip_gap))
                if other is not None and _better(other.objective, best.objective, sense):
                    best = other
            if best is point:
                return point
            best.status, best.mip_gap, best.note = point.status, point.mip_gap, point.note
            point = best
        return point

    def split(self, answer, presolve, bounds, depth, no_solution):
        """HiGHS takes a value within 1e-6 of an integer as integral, and a big-M row times
        that gap can hide a broken comparison. Such a point is split on its least integral
        variable: the model is solved with it at most the integer below and at least the
        one above, and the better checked point of the two wins. A point whose integers
        are integral but leave the rest no solution (a float that rows fix to them only to
        within HiGHS's tolerance passes a comparison's margin; `no_solution`, as its polish
        found) is cut out instead: the parts then hold every other value of its integer
        variables."""
        problem = self.solver.problem
        lb, ub = bounds if bounds is not None else (problem.lb, problem.ub)
        integer = problem.integrality.astype(bool)
        off = np.where(integer, np.abs(answer.x - np.round(answer.x)), 0.0)
        j = int(np.argmax(off))
        if depth >= _MAX_SPLITS:
            return None, False
        if off[j] > 0.0:
            parts = []
            for low, high in ((lb[j], math.floor(answer.x[j])), (math.ceil(answer.x[j]), ub[j])):
                part_lb, part_ub = lb.copy(), ub.copy()
                part_lb[j], part_ub[j] = low, high
                parts.append((part_lb, part_ub))
        elif no_solution:
            parts = _boxes_without(np.round(answer.x), integer, lb, ub)
        else:
            return None, False
        points = []
        settled = True
        for part_lb, part_ub in parts:
            if np.any(part_lb > part_ub):
                continue
            if self.part_solves_left == 0:
                settled = False
                break
            self.part_solves_left -= 1
            part = self.solver.run(problem, lb=part_lb, ub=part_ub, presolve=presolve)
            point, part_settled = self.checked(part, presolve, (part_lb, part_ub), depth + 1)
            settled = settled and part_settled
            if point is not None:
                points.append(point)
        best = min(points, key=lambda p: p.objective * self.original.sense) if points else None
        return best, settled

    def infeasible_without_presolve(self, second):
        """True when the solve without presolve found the model infeasible or unbounded (which
        an infeasible verdict agrees with) and a feasibility solve (zero objective) finds no
        point either."""
        if second.status != GRB.INF_OR_UNBD:
            return False
        problem = self.solver.problem
        feasibility = self.solver.run(problem, c=np.zeros_like(problem.c))
        return feasibility.status == GRB.INFEASIBLE

    def confirmed_infeasible(self):
        """The answer of the layer's search, for a MIP small enough for it: HiGHS's branching
        can lose the only feasible points of a model whose big-M rows are large. Where the
        search does not settle, INFEASIBLE unless a feasibility solve (zero objective, no
        presolve) finds a point that holds every constraint after all; such a point comes
        back unproven."""
        found = self.searched(None)
        if found is not None:
            return found
        problem = self.solver.problem
        search = self.solver.run(problem, c=np.zeros_like(problem.c), presolve=False,
                                 node_limit=_CONFIRMATION_NODES)
        point, _settled = self.checked(search, presolve=False)
        if point is None:
            return _Answer(GRB.INFEASIBLE)
        point.status = GRB.SUBOPTIMAL
        point.note = ("HiGHS found the model infeasible with and without presolve, but a "
                      "feasibility solve found a point that holds every constraint; it is not "
                      "proven optimal")
        return point

    def searched_beyond(self, answer):
        """An optimal answer of a MIP whose integers take few combinations, or a better point
        the layer's own search finds from it: HiGHS's solves can all stop at the same worse
        point with gap 0 on rows of large entries. The answer stands where the search does
        not settle."""
        if answer.status != GRB.OPTIMAL or self.search_settled or not (
                _has_large_rows(self.solver.problem) and self.few_combinations()):
            return answer
        try:
            point, settled = _Search(self.solver, self.original, answer,
                                     _MAX_SEARCH_NODES).run()
        except _OutOfTime:
            return answer
        if settled and _better(point.objective, answer.objective, self.original.sense):
            return point
        return answer

    def few_combinations(self):
        """True when the model's own integer variables take at most
        _SEARCHED_BEYOND_COMBINATIONS combinations of values within the bounds the rows
        imply."""
        return self.own_combinations() <= math.log(_SEARCHED_BEYOND_COMBINATIONS)

    def own_combinations(self):
        """The logarithm of the number of combinations of values the model's own integer
        variables take within the bounds the rows imply."""
        problem = self.solver.problem
        return _log_combinations(problem.own, *_integer_box(problem))

    def searched(self, incumbent, any_size=False, nodes=None):
        """The answer of the layer's own branch and bound, started from the checked point
        `incumbent` (or None): its best point, or INFEASIBLE when it found none; None when
        the search ran out of nodes or met an LP it cannot settle. Out of time, the incumbent
        comes back as found but not proven in time. None for a MIP too large to search,
        unless `any_size`: where the search is all that stands between the model and an
        error, a smaller node budget and the time limit bound it instead."""
        if not (self.searchable or any_size):
            return None
        if nodes is None:
            nodes = _MAX_SEARCH_NODES if self.searchable else _MAX_LARGE_SEARCH_NODES
        try:
            point, settled = _Search(self.solver, self.original, incumbent, nodes).run()
        except _OutOfTime:
            if incumbent is None:
                raise
            incumbent.status = GRB.TIME_LIMIT
            return incumbent
        if not settled:
            return None
        self.search_settled = True
        return point if point is not None else _Answer(GRB.INFEASIBLE)

    def unbeaten(self, best):
        """The optimum both solves agreed on, for a MIP small enough to search, once a solve
        with the objective cut off just below its value finds no better point: HiGHS's
        reduced-cost fixing at the root can fix a column away from every optimum, and both
        solves then stop at the same worse point with gap 0. A better point found is settled
        by the layer's own search from it."""
        problem = self.solver.problem
        if not self.searchable or not np.any(problem.c):
            return best
        value = problem.sense * (best.objective - problem.constant)
        cutoff = value - _CUTOFF_MARGIN * max(1.0, abs(value))
        try:
            beyond = self.solver.run(problem.with_rows(sp.csr_matrix(problem.c), [-np.inf],
                                                       [cutoff]))
        except _OutOfTime:
            return best
        point, _settled = self.checked(beyond)
        if point is None or not _better(point.objective, best.objective, self.original.sense):
            return best
        return self.settled_from(
            point, "HiGHS's answers with and without presolve agreed on an optimum "
                   f"(objective {best.objective!r}) that a solve with the objective cut off "
                   "below it beat; the best point found holds every constraint but is not "
                   "proven optimal")

    def agreed(self, first, first_point, second, second_point, second_settled):
        points = [p for p in (first_point, second_point) if p is not None]
        if not points:
            # The solve without presolve decides infeasibility; a point of the first solve
            # that fails the check is no evidence against it.
            if second_settled or self.infeasible_without_presolve(second):
                return self.confirmed_infeasible()
            found = self.searched(None, any_size=True)
            if found is not None:
                return found
            raise GurobiError(
                "HiGHS returned no solution that holds every constraint (with presolve: "
                f"{_STATUS_WORDS[first.status]}, without: "
                f"{_STATUS_WORDS.get(second.status, 'no answer')}); the model is numerically "
                "unstable, for example through very large big-M coefficients")
        best = min(points, key=lambda p: p.objective * self.original.sense)
        if second_point is not None or second_settled:
            proven = second_settled and second_point is not None and _same_value(
                best.objective, second_point.objective)
        else:
            # Its point fails the check, but its value (gap 0) still bounds the optimum when
            # it is no better than the best checked point.
            proven = second.status == GRB.OPTIMAL and not _better(
                second.objective, best.objective, self.original.sense)
        # A checked point shows the solve with presolve wrong when it said infeasible; the
        # solve without presolve is then no firmer.
        contradicted = first.status == GRB.INFEASIBLE
        if proven and not (contradicted and self.searchable):
            return self.unbeaten(best)
        found = self.searched(best)
        if found is not None:
            return found
        best.status = GRB.SUBOPTIMAL
        if proven:
            best.note = ("HiGHS found the model infeasible with presolve and a point that "
                         "holds every constraint without; the best point found is not proven "
                         "optimal")
            return best
        if self.polish_lost:
            best.note = ("HiGHS's point needs integers it left off integral: with them whole, "
                         f"the best point found (objective {best.objective!r}) holds every "
                         "constraint but is worse than HiGHS's value and not proven optimal")
            return best
        best.note = ("HiGHS's answers with and without presolve disagree (with presolve: "
                     f"{_describe(first, first_point)}; without: "
                     f"{_describe(second, second_point)}); the best point found holds every "
                     "constraint but is not proven optimal")
        return best


class _Search:
    """A depth-first branch and bound over LP relaxations of the linearised problem with the
    value columns of _SearchSpace, for MIPs that HiGHS's solves leave unproven or that are
    small enough to settle at once. It branches on the floats counted in steps first (a bound on
    the busiest slot's load settles much at once), then on the model's own integer variables;
    the binaries a generator added follow from them through the rows. A node closes once its
    relaxation, moved to the objective's lattice, is no better than the best point. Every
    leaf is settled by an LP: its relaxation has no solution, is no better than the best
    checked point, or gives a point that holds every original constraint at the relaxation's
    own value; at a node with every integer fixed, the LP with them fixed has a checked point
    or no solution even at the stricter polish, else the search is unsettled. A node whose
    point is integral but fails the check is split on an integer variable that is not yet
    fixed, below, at and above its value. A relaxation HiGHS cannot decide is split in
    halves; one with every integer fixed, and running out of nodes, leave the search
    unsettled."""

    def __init__(self, solver, original, incumbent, nodes):
        self.solver = solver
        self.original = original
        self.best = incumbent
        self.space = _SearchSpace(solver.problem, solver.remaining)
        problem = self.space.problem
        self.integer = problem.integrality.astype(bool)
        self.own = problem.own
        self.large_rows = _has_large_rows(solver.problem)
        self.relaxations = _Relaxations(solver, problem)
        self.tightening = _Tightening(problem)
        self.nodes_left = nodes

    def run(self):
        """(best point or None, settled)."""
        nodes = [(*self.space.box(), None)]
        while nodes:
            if self.nodes_left == 0:
                return self.best, False
            self.nodes_left -= 1
            children = self.explored(*nodes.pop())
            if children is None:
                return self.best, False
            nodes.extend(children)
        return self.best, True

    def explored(self, lb, ub, known):
        """The node's children to explore ([] when it is settled), or None when it cannot
        be settled; each child as (lb, ub, its parent's relaxation where that holds it).
        The integer bounds are tightened to what the rows imply first (a node where that
        leaves an integer variable no value is settled): once the model's own variables are
        fixed, that fixes most indicator variables, which the relaxation of their big-M rows
        leaves fractional. The relaxation of a node whose bounds hold its parent's point is
        its parent's."""
        tight_lb, tight_ub, contradicted = self.tightening.bounds(
            *self.space.restricted(lb, ub))
        if contradicted:
            return []
        lb, ub = self.space.restricted(np.where(self.integer, tight_lb, lb),
                                       np.where(self.integer, tight_ub, ub))
        if not np.any(self.integer & (lb < ub)):
            return self.leaf(lb)
        if known is not None and np.all(lb <= known.x) and np.all(known.x <= ub):
            relaxation = known
        else:
            relaxation = self.relaxation(lb, ub)
        if relaxation.status == GRB.INFEASIBLE:
            return []
        if relaxation.status != GRB.OPTIMAL:
            return self.halves(lb, ub)
        if self.best is not None and not self.may_beat(relaxation.objective, self.best):
            return []
        return self.branched(relaxation, lb, ub)

    def may_beat(self, bound, point):
        """True when a node whose relaxation reaches `bound` may hold a point better than
        `point`: its objective values lie on the lattice of the objective's step."""
        return _better(self.space.on_lattice(bound), point.objective, self.original.sense)

    def branched(self, relaxation, lb, ub):
        """The children of a node with an optimal relaxation and a free integer variable.
        One of the model's own variables with a fractional value is split below and above
        it (any integer variable once the model's own are fixed); else, where the point is
        integral, it is checked; a node the check leaves open is split on the first free
        variable of the model's own (or any), below, at and above its value."""
        x = relaxation.x
        # Variables with a fractional value strictly inside their bounds (one just outside a
        # bound, by the LP's tolerance, rounds to it).
        splittable = self.integer & (np.floor(x) >= lb) & (np.ceil(x) <= ub)
        off = np.where(splittable, np.abs(x - np.round(x)), 0.0)
        fractional = off > _INTEGRALITY_CHECK_TOL
        free = np.flatnonzero(self.integer & (lb < ub))
        own_free = free[self.own[free]]
        own_off = np.where(self.own, off, 0.0)
        j = int(np.argmax(own_off if own_free.size else off))
        float_off = np.where(self.space.stepped, off, 0.0)
        if np.any(float_off > _INTEGRALITY_CHECK_TOL):
            j = int(np.argmax(float_off))
        if fractional[j]:
            return _nonempty(j, [(*_bounds_with(lb, ub, j, lb[j], math.floor(x[j])), None),
                                 (*_bounds_with(lb, ub, j, math.ceil(x[j]), ub[j]), None)])
        if not fractional.any():
            point, _infeasible = self.checked_point(relaxation)
            if point is not None:
                if self.best is None or _better(point.objective, self.best.objective,
                                                self.original.sense):
                    self.best = point
                if not self.may_beat(relaxation.objective, point):
                    return []
        # The model's own variables first: once they are fixed, the rows fix the rest.
        j = int(own_free[0] if own_free.size else free[0])
        value = float(np.clip(np.round(x[j]), lb[j], ub[j]))
        return _nonempty(j, [(*_bounds_with(lb, ub, j, lb[j], value - 1), None),
                             (*_bounds_with(lb, ub, j, value + 1, ub[j]), None),
                             (*_bounds_with(lb, ub, j, value, value), relaxation)])

    def leaf(self, lb):
        """[] for a node with every integer fixed (at lb) once its point, the LP with those
        integers fixed, is checked or found to have no solution; else None."""
        point, infeasible = self.checked_point(_Answer(GRB.OPTIMAL, x=lb))
        if point is not None and (self.best is None or _better(
                point.objective, self.best.objective, self.original.sense)):
            self.best = point
        return [] if point is not None or infeasible else None

    def halves(self, lb, ub):
        """The node split in two on its first integer variable that is not fixed, for a
        relaxation HiGHS leaves undecided; None when every integer is fixed or unbounded."""
        free = np.flatnonzero(self.integer & (lb < ub) & np.isfinite(lb) & np.isfinite(ub))
        if free.size == 0:
            return None
        j = int(free[0])
        middle = math.floor((lb[j] + ub[j]) / 2)
        return [(*_bounds_with(lb, ub, j, lb[j], middle), None),
                (*_bounds_with(lb, ub, j, middle + 1, ub[j]), None)]

    def relaxation(self, lb, ub):
        """The node's LP relaxation, solved without presolve and, for a problem with rows of
        large entries, once more with presolve and those rows divided by powers of two. On
        rows with big-M values near 1e13 either solve can return an optimum below what a
        point of the node reaches (each did on nodes where the other was right), which would
        close the node wrongly; the better optimum bounds the node. Infeasible when neither
        finds an optimum and one says so. Its point only bounds the node and is checked
        before it counts, so SciPy's residual check is not asked for."""
        answers = [self.relaxations.solved(lb, ub)]
        if self.large_rows:
            answers.append(self.solver.run(self.space.problem, lb=lb, ub=ub, integer=False,
                                           equilibrated=True, residuals_checked=False))
        optima = [a for a in answers if a.status == GRB.OPTIMAL]
        if optima:
            return min(optima, key=lambda a: a.objective * self.original.sense)
        infeasible = [a for a in answers if a.status == GRB.INFEASIBLE]
        return infeasible[0] if infeasible else answers[0]

    def checked_point(self, relaxation):
        """(point, infeasible): the polish of an integral relaxation's point when it holds
        every original constraint; infeasible when the LP with the integers fixed at their
        values has no solution with the floats that equality rows fix pinned, or none at the
        stricter polish."""
        relaxation = _Answer(GRB.OPTIMAL, x=self.space.model_part(relaxation.x),
                             objective=relaxation.objective)
        for tolerance, pinned in _POLISHES:
            polish = self.solver.polish(relaxation, tolerance, pinned)
            if polish.status == GRB.OPTIMAL and _holds(self.original, self.solver.indicators,
                                                       polish.x):
                polish.mip_gap = 0.0
                return polish, False
            if pinned and polish.status == GRB.INFEASIBLE:
                return None, True
        return None, polish.status == GRB.INFEASIBLE


class _SearchSpace:
    """The problem the layer's search branches on: the solver's problem with each float that
    some optimum takes on a lattice (see _float_steps) counted in steps and marked integer,
    and a column per value of
    each own integer variable of few values. A variable's value columns sum to 1 and, times
    their values, to the variable; each integer column that one value of the variable fixes
    (a comparison's binary among them) equals the sum of the value columns times the value
    each fixes it at. Where big-M rows leave a comparison's binary free until its variable is
    fixed, these rows hold it to the variable's values: the relaxation of a node bounds far
    tighter. An integer column that only a pair of such variables fixes together (a
    comparison of two of them) is tied the same way to a column per pair of their values,
    whose sums over either variable's values are that variable's value columns. The model's
    columns come first, then the value columns, then the pairs'; all of them are continuous,
    and a value column is held at 0 where its value is outside its variable's bounds."""

    def __init__(self, problem, on_probe=lambda: None):
        """`on_probe` is called before each probe of a variable's value (and may raise)."""
        self.columns = problem.A.shape[1]
        steps = _counted_steps(problem)
        stepped = steps > 0
        self.scale = np.where(stepped, steps, 1.0)
        integrality = np.where(stepped, 1, problem.integrality).astype(problem.integrality.dtype)
        problem = _Problem(problem.c * self.scale, problem.sense, problem.constant,
                           (problem.A @ sp.diags(self.scale)).tocsr(), problem.lo, problem.hi,
                           problem.lb / self.scale, problem.ub / self.scale, integrality,
                           problem.own | stepped)
        probe = _Probe(problem, on_probe)
        rows = _ValueRows(problem, probe.lb, probe.ub)
        for j in _few_valued(problem, probe.lb, probe.ub):
            found = probe.values((j,))
            if found is None:
                break
            rows.add_single(j, *found)
        self.variable = np.array(rows.variable, dtype=int)
        self.value = np.array(rows.value, dtype=float)
        for a, b in _pairs_to_probe(problem, sorted(rows.columns_of), rows.undetermined()):
            found = probe.values((a, b))
            if found is None:
                break
            rows.add_pair(a, b, *found)
        self.problem = rows.extended()
        self.stepped = np.concatenate([stepped, np.zeros(
            self.problem.A.shape[1] - self.columns, dtype=bool)])
        self.step = _objective_step(self.problem)

    def box(self):
        """The bounds of the root node."""
        return self.restricted(*_integer_box(self.problem))

    def restricted(self, lb, ub):
        """Copies of lb and ub with each value column outside its variable's bounds at 0."""
        lb, ub = lb.copy(), ub.copy()
        if self.variable.size:
            columns = self.columns + np.arange(self.variable.size)
            outside = (self.value < lb[self.variable]) | (self.value > ub[self.variable])
            ub[columns[outside]] = 0.0
            lb[columns[outside]] = 0.0
        return lb, ub

    def model_part(self, x):
        """The model's columns of a point of this problem, in the model's units."""
        return x[:self.columns] * self.scale

    def on_lattice(self, bound):
        """The objective bound a relaxation gives, moved up (or down, maximising) to the next
        value the objective takes at points whose integers are whole."""
        problem = self.problem
        if self.step is None or not math.isfinite(bound):
            return bound
        units = problem.sense * (bound - problem.constant) / self.step
        whole_units = math.ceil(units - 1e-6 - 1e-9 * abs(units))
        return problem.sense * whole_units * self.step + problem.constant


class _Probe:
    """The bounds the rows imply with a few integer variables fixed at each combination of
    their values, within the bounds of the problem's integers at the root and a budget of
    _MAX_VALUE_PROBES combinations."""

    def __init__(self, problem, on_probe):
        self.lb, self.ub = _integer_box(problem)
        self.tightening = _Tightening(problem)
        self.on_probe = on_probe
        self.left = _MAX_VALUE_PROBES

    def values(self, variables):
        """(values, possible, low, high) for the combinations of values of `variables`:
        per variable its values within the root's bounds; per combination (in the order of
        itertools.product) whether the rows leave it possible, and, for the possible ones,
        the bounds they imply. None once the budget is spent."""
        values = [np.arange(self.lb[j], self.ub[j] + 1) for j in variables]
        combinations = list(itertools.product(*values))
        self.left -= len(combinations)
        if self.left < 0:
            return None
        lows, highs, possible = [], [], []
        for combination in combinations:
            self.on_probe()
            lb, ub = self.lb.copy(), self.ub.copy()
            lb[list(variables)] = ub[list(variables)] = combination
            low, high, contradicted = self.tightening.bounds(lb, ub)
            possible.append(not contradicted)
            if not contradicted:
                lows.append(low)
                highs.append(high)
        if not lows:
            return values, np.array(possible), None, None
        return values, np.array(possible), np.array(lows), np.array(highs)


class _ValueRows:
    """The value columns and rows of _SearchSpace, collected one variable (or pair) at a
    time."""

    def __init__(self, problem, lb, ub):
        self.problem = problem
        self.free_integer = problem.integrality.astype(bool) & (lb < ub)
        self.determined = np.zeros(len(lb), dtype=bool)
        self.entries = []  # (row, column, value)
        self.rhs = []
        self.upper = []  # per added column
        self.columns_of = {}  # variable: {value: its value column}
        self.variable, self.value = [], []  # per value column of one variable

    def new_columns(self, count):
        first = self.problem.A.shape[1] + len(self.upper)
        self.upper += [1.0] * count
        return first + np.arange(count)

    def add_single(self, j, values, possible, low, high):
        """The value columns of variable j for its possible values, each column tied to the
        integer columns that value fixes."""
        (values,) = values
        if low is None:
            return
        values = values[possible]
        columns = self.new_columns(len(values))
        self.columns_of[j] = dict(zip(values.tolist(), columns.tolist()))
        self.variable += [j] * len(values)
        self.value += values.tolist()
        self.row([(c, 1.0) for c in columns], 1.0)
        self.row([(j, 1.0)] + [(c, -float(v)) for c, v in zip(columns, values) if v], 0.0)
        self.tie(columns, low, high, exclude=[j])

    def add_pair(self, a, b, values, possible, low, high):
        """The columns of the possible pairs of values of variables a and b, summing to
        each one's value columns, tied to the integer columns each pair fixes that neither
        variable fixes alone."""
        if low is None:
            return
        pairs = [pair for pair, kept in zip(itertools.product(*values), possible) if kept]
        columns = self.new_columns(len(pairs))
        for position, variable in enumerate((a, b)):
            for value, value_column in self.columns_of[variable].items():
                self.row([(value_column, -1.0)] + [
                    (c, 1.0) for c, pair in zip(columns, pairs) if pair[position] == value], 0.0)
        self.tie(columns, low, high, exclude=[a, b])

    def tie(self, columns, low, high, exclude):
        """Rows that set each free integer column not yet tied that every combination fixes
        (low == high) to the sum of the combinations' columns times its value there."""
        determined = self.free_integer & ~self.determined & np.all(low == high, axis=0)
        determined[exclude] = False
        for k in np.flatnonzero(determined):
            self.row([(k, 1.0)] + [(c, -float(f)) for c, f in zip(columns, low[:, k]) if f],
                     0.0)
        self.determined |= determined

    def undetermined(self):
        """The free integer columns no value column is tied to."""
        tied = np.zeros_like(self.determined)
        tied[list(self.columns_of)] = True
        return np.flatnonzero(self.free_integer & ~self.determined & ~tied)

    def row(self, terms, rhs):
        r = len(self.rhs)
        self.entries += [(r, c, v) for c, v in terms]
        self.rhs.append(rhs)

    def extended(self):
        """The problem with the added columns and their rows."""
        p = self.problem
        count = len(self.upper)
        if not count:
            return p
        n, m = p.A.shape[1], len(self.rhs)
        r, c, v = (np.array(part) for part in zip(*self.entries))
        added = sp.csr_matrix((v, (r.astype(int), c.astype(int))), shape=(m, n + count))
        A = sp.vstack([sp.hstack([p.A, sp.csr_matrix((p.A.shape[0], count))]), added]).tocsr()
        rhs = np.array(self.rhs)
        zeros = np.zeros(count)
        return _Problem(np.concatenate([p.c, zeros]), p.sense, p.constant, A,
                        np.concatenate([p.lo, rhs]), np.concatenate([p.hi, rhs]),
                        np.concatenate([p.lb, zeros]), np.concatenate([p.ub, self.upper]),
                        np.concatenate([p.integrality, np.zeros(count,
                                                                dtype=p.integrality.dtype)]),
                        np.concatenate([p.own, np.zeros(count, dtype=bool)]))


def _pairs_to_probe(problem, variables, undetermined):
    """The pairs of `variables` that are the only ones of them in the rows of some column of
    `undetermined`."""
    if not variables or not undetermined.size:
        return []
    touches = (problem.A != 0).astype(np.int32).tocsc()
    shared = (touches[:, undetermined].T @ touches[:, variables]).toarray() > 0
    pairs = set()
    for row in shared:
        found = np.flatnonzero(row)
        if found.size == 2:
            pairs.add((variables[found[0]], variables[found[1]]))
    return sorted(pairs)


# An own integer variable with at most this many values gets value columns in the search.
_MAX_VALUE_COLUMNS = 32
# At most this many values (of all variables) are probed for value columns.
_MAX_VALUE_PROBES = 2000
# A float is counted in steps where its bounds lie at most this many steps from 0.
_MAX_FLOAT_STEPS = 1e6
# The objective's coefficients are taken as fractions of at most this denominator, or its
# values as on no lattice.
_MAX_STEP_DENOMINATOR = 1000


def _few_valued(problem, lb, ub):
    """The own integer variables that take at least 2 and at most _MAX_VALUE_COLUMNS values
    within lb and ub."""
    with np.errstate(invalid="ignore"):
        count = ub - lb + 1
        return np.flatnonzero(problem.own & (count >= 2) & (count <= _MAX_VALUE_COLUMNS))


def _float_steps(problem):
    """Per column, the step of a lattice on which some optimum takes it (0 for none, and for
    the integer columns): a continuous column that shares each of its rows with integer
    columns alone, whose coefficients and sides over its own coefficient, and whose bounds,
    are multiples of one step (infinite sides and bounds aside). With the integers fixed,
    such a float ranges over an interval whose ends lie on the lattice, and the objective,
    linear in it, is best at an end; so the search may take it as a whole number of steps."""
    A = problem.A.tocsr()
    n = A.shape[1]
    steps = np.zeros(n)
    continuous = ~problem.integrality.astype(bool)
    if not continuous.any():
        return steps
    rows = np.repeat(np.arange(A.shape[0]), np.diff(A.indptr))
    on_float = continuous[A.indices] & (A.data != 0)
    single = np.bincount(rows[on_float], minlength=A.shape[0]) == 1
    shared = np.bincount(A.indices[on_float & ~single[rows]], minlength=n) > 0
    float_of_row = np.full(A.shape[0], -1)
    float_of_row[rows[on_float]] = A.indices[on_float]
    coefficient = np.ones(A.shape[0])
    coefficient[rows[on_float]] = A.data[on_float]
    others = single[rows] & ~on_float
    floats = np.flatnonzero(continuous)
    owners = np.concatenate([float_of_row[rows[others]], float_of_row[single],
                             float_of_row[single], floats, floats])
    with np.errstate(invalid="ignore", divide="ignore"):
        values = np.abs(np.concatenate([
            A.data[others] / coefficient[rows[others]], problem.lo[single] / coefficient[single],
            problem.hi[single] / coefficient[single], problem.lb[floats], problem.ub[floats]]))
    kept = np.isfinite(values) & (values != 0)
    owners, values = owners[kept], values[kept]
    order = np.argsort(owners, kind="stable")
    owners, values = owners[order], values[order]
    for j in floats[~shared[floats]]:
        mine = values[np.searchsorted(owners, j):np.searchsorted(owners, j, side="right")]
        step = _common_step(np.unique(mine)) if mine.size else 1.0
        steps[j] = step if step is not None else 0.0
    return steps


def _counted_steps(problem):
    """_float_steps, for the floats the search may count in steps: none where the rows hold
    large entries (the rounding of their activities is coarser than a step there), and none
    whose bounds the rows imply lie more than _MAX_FLOAT_STEPS steps from 0."""
    if _has_large_rows(problem):
        return np.zeros(problem.A.shape[1])
    steps = _float_steps(problem)
    lb, ub = _tightened_bounds(problem)
    with np.errstate(invalid="ignore"):
        far = (np.isfinite(lb) & (np.abs(lb) > _MAX_FLOAT_STEPS * steps)) | (
            np.isfinite(ub) & (np.abs(ub) > _MAX_FLOAT_STEPS * steps))
    return np.where(far, 0.0, steps)


def _is_whole(values):
    with np.errstate(invalid="ignore"):
        return np.isfinite(values) & (np.abs(values - np.round(values))
                                      <= 1e-9 * np.maximum(1.0, np.abs(values)))


def _common_step(values):
    """The greatest common divisor of the positive `values`, where each is, within rounding,
    a fraction of denominator at most _MAX_STEP_DENOMINATOR; else None."""
    step = Fraction(0)
    for value in values:
        fraction = Fraction(float(value)).limit_denominator(_MAX_STEP_DENOMINATOR)
        step = Fraction(math.gcd(step.numerator * fraction.denominator,
                                 fraction.numerator * step.denominator),
                        step.denominator * fraction.denominator)
    if step == 0 or not np.all(_is_whole(values / float(step))):
        return None
    return float(step)


def _objective_step(problem):
    """The step of the lattice the objective's variable part takes at points whose integer
    columns are whole (see _common_step), where every column of the objective is integer;
    else None."""
    used = problem.c != 0
    if not used.any() or not np.all(problem.integrality.astype(bool)[used]):
        return None
    return _common_step(np.abs(problem.c[used]))


class _Relaxations:
    """The LP relaxation of the solver's problem under bounds that change from call to call,
    solved without presolve: HiGHS gets the matrix prepared once, as linprog would hand it
    over, without linprog's checks of its input (its residual check among them) on every
    call. Where SciPy's HiGHS wrapper is laid out differently, the solver's own LP solve."""

    def __init__(self, solver, problem):
        self.solver = solver
        self.problem = problem
        self.highs = _highs_lp_wrapper()
        if self.highs is None:
            return
        A, lo, hi = _rows_within_limits(problem.A, problem.lo, problem.hi)
        self.A = A.tocsc()
        self.A.sort_indices()
        self.lo = self.within_infinity(lo)
        self.hi = self.within_infinity(hi)
        self.c = self.within_infinity(problem.c)
        constants = self.highs[1]
        # linprog's options for HiGHS's dual simplex, without presolve.
        self.options = {"presolve": False, "solver": None, "log_to_console": False,
                        "output_flag": False,
                        "sense": constants.HIGHS_OBJECTIVE_SENSE_MINIMIZE,
                        "highs_debug_level": constants.MESSAGE_LEVEL_NONE,
                        "simplex_strategy": constants.HIGHS_SIMPLEX_STRATEGY_DUAL,
                        "simplex_crash_strategy": constants.HIGHS_SIMPLEX_CRASH_STRATEGY_OFF}

    def within_infinity(self, values):
        """A contiguous copy of values with infinities at the wrapper's infinity."""
        infinity = self.highs[1].CONST_INF
        return np.clip(np.array(values, dtype=float), -infinity, infinity)

    def solved(self, lb, ub):
        solver = self.solver
        if self.highs is None:
            return solver.run(self.problem, lb=lb, ub=ub, integer=False, presolve=False,
                              residuals_checked=False)
        wrapper, _constants, status_message = self.highs
        options = dict(self.options)
        if math.isfinite(solver.deadline):
            options["time_limit"] = solver.remaining()
        found = wrapper(self.c, self.A.indptr, self.A.indices, self.A.data, self.lo, self.hi,
                        self.within_infinity(lb), self.within_infinity(ub),
                        np.empty(0, dtype=np.uint8), options)
        solver.iterations += found.get("simplex_nit", 0) or 0
        status = _status_of(_LPResult(*status_message(found.get("status"),
                                                      found.get("message"))))
        if status != GRB.OPTIMAL or "x" not in found:
            return _Answer(status)
        problem = self.problem
        return _Answer(status, x=np.array(found["x"]),
                       objective=problem.sense * float(found["fun"]) + problem.constant)


class _LPResult:
    """The status and message of an LP solve, as _status_of reads them."""

    __slots__ = ("status", "message")

    def __init__(self, status, message):
        self.status = status
        self.message = message


def _highs_lp_wrapper():
    """(wrapper, constants, status_message) of SciPy's own HiGHS wrapper, or None where its
    modules are laid out differently."""
    try:
        wrapper = importlib.import_module("scipy.optimize._highs._highs_wrapper")._highs_wrapper
        constants = importlib.import_module("scipy.optimize._highs._highs_constants")
        status_message = importlib.import_module(
            "scipy.optimize._linprog_highs")._highs_to_scipy_status_message
    except (ImportError, AttributeError):
        return None
    return wrapper, constants, status_message


def _other_roundings(x, integrality, lb, ub):
    """Copies of x with integer variables that are off integral (but near enough for HiGHS)
    rounded the other way, within lb and ub: all of them at once, then each alone, for at
    most _MAX_OTHER_ROUNDINGS of them."""
    nearest = np.round(x)
    off = np.where(integrality.astype(bool), x - nearest, 0.0)
    other = nearest + np.sign(off)
    movable = np.flatnonzero((off != 0.0) & (other >= lb) & (other <= ub))
    movable = movable[np.argsort(-np.abs(off[movable]), kind="stable")][:_MAX_OTHER_ROUNDINGS]
    if movable.size == 0:
        return []
    sets = [movable] + ([movable[i:i + 1] for i in range(movable.size)] if movable.size > 1
                        else [])
    roundings = []
    for chosen in sets:
        rounded = nearest.copy()
        rounded[chosen] = other[chosen]
        roundings.append(np.where(integrality.astype(bool), rounded, x))
    return roundings


def _relaxing_flips(problem, x, lb, ub):
    """Copies of x with one binary flipped, for each binary (within lb and ub) whose flip
    relaxes a row of continuous variables active at x (its slack within _ACTIVE_ROW_TOL of
    the row's scale), where the flip gives those variables room: those that relax the most
    such rows first, then those whose flip costs least, at most _MAX_FLIPS of them."""
    A = problem.A.tocsc()
    activity = A @ x
    scale = np.maximum(1.0, abs(A) @ np.abs(x))
    has_float = (abs(A) @ (~problem.integrality.astype(bool)).astype(float)) > 0
    with np.errstate(invalid="ignore"):
        at_hi = has_float & (problem.hi - activity <= _ACTIVE_ROW_TOL * scale)
        at_lo = has_float & (activity - problem.lo <= _ACTIVE_ROW_TOL * scale)
    value = np.round(x)
    flipped = 1.0 - value
    binary = problem.integrality.astype(bool) & ((value == 0.0) | (value == 1.0)) & (
        flipped >= lb) & (flipped <= ub)
    candidates = []
    for j in np.flatnonzero(binary):
        rows = A.indices[A.indptr[j]:A.indptr[j + 1]]
        change = A.data[A.indptr[j]:A.indptr[j + 1]] * (flipped[j] - value[j])
        relaxed = int(np.sum(at_hi[rows] & (change < 0)) + np.sum(at_lo[rows] & (change > 0)))
        if relaxed:
            cost = problem.c[j] * (flipped[j] - value[j])
            candidates.append((-relaxed, cost, j))
    flips = []
    for _relaxed, _cost, j in sorted(candidates)[:_MAX_FLIPS]:
        other = x.copy()
        other[j] = flipped[j]
        flips.append(other)
    return flips


def _pin_determined_columns(problem, lb, ub):
    """Fixes (in lb and ub) each free column that an equality row holds alone among columns
    already fixed at the value the row gives it, repeatedly while rows fix more."""
    A = problem.A.tocsr()
    equal = np.flatnonzero((problem.lo == problem.hi) & np.isfinite(problem.lo))
    if equal.size == 0:
        return
    A = A[equal]
    rhs = problem.lo[equal]
    rows = np.repeat(np.arange(A.shape[0]), np.diff(A.indptr))
    while True:
        fixed = lb == ub
        free_entry = ~fixed[A.indices] & (A.data != 0)
        free_count = np.bincount(rows[free_entry], minlength=A.shape[0])
        determined = np.flatnonzero(free_count == 1)
        if determined.size == 0:
            return
        fixed_part = A @ np.where(fixed, lb, 0.0)
        entries = np.flatnonzero(free_entry & np.isin(rows, determined))
        columns, first = np.unique(A.indices[entries], return_index=True)
        entries = entries[first]
        values = (rhs[rows[entries]] - fixed_part[rows[entries]]) / A.data[entries]
        lb[columns] = values
        ub[columns] = values


def _integer_box(problem):
    """The bounds of the variables, with those of the integer ones tightened to what the rows
    imply."""
    lb, ub = _tightened_bounds(problem)
    integer = problem.integrality.astype(bool)
    return np.where(integer, lb, problem.lb), np.where(integer, ub, problem.ub)


def _value_counts(integrality, lb, ub):
    """Per integer variable, how many values it takes within lb and ub."""
    integer = integrality.astype(bool)
    return ub[integer] - lb[integer] + 1


def _log_combinations(integrality, lb, ub):
    """The logarithm of the number of combinations of values the integer variables take
    within lb and ub (infinite when one is unbounded)."""
    values = _value_counts(integrality, lb, ub)
    if not np.all(np.isfinite(values)):
        return math.inf
    return float(np.sum(np.log(np.maximum(values, 1.0))))


def _node_cap(integrality, lb, ub):
    """The most nodes HiGHS may use on a MIP whose integers take few combinations of values
    within lb and ub, or None."""
    if _log_combinations(integrality, lb, ub) > math.log(_MAX_CAPPED_COMBINATIONS):
        return None
    combinations = math.prod(int(v) for v in _value_counts(integrality, lb, ub) if v > 1)
    return max(_MIN_NODE_CAP, _NODES_PER_COMBINATION * combinations)


def _nonempty(j, parts):
    """The parts (lb, ub, ...) in which variable j has a value."""
    return [part for part in parts if part[0][j] <= part[1][j]]


def _bounds_with(lb, ub, j, low, high):
    """Copies of lb and ub with variable j between low and high."""
    lb, ub = lb.copy(), ub.copy()
    lb[j], ub[j] = low, high
    return lb, ub


def _boxes_without(point, integer, lb, ub):
    """Bounds that together hold every point within (lb, ub) whose integer variables differ
    from `point`'s: for each integer variable in turn, the ones before it at their values
    and it below or above its value."""
    boxes = []
    fixed_lb, fixed_ub = lb.copy(), ub.copy()
    for k in np.flatnonzero(integer):
        for low, high in ((fixed_lb[k], point[k] - 1), (point[k] + 1, fixed_ub[k])):
            box_lb, box_ub = fixed_lb.copy(), fixed_ub.copy()
            box_lb[k], box_ub[k] = low, high
            boxes.append((box_lb, box_ub))
        fixed_lb[k] = fixed_ub[k] = point[k]
    return boxes


def _describe(answer, point):
    if point is not None:
        return f"objective {point.objective!r}"
    if answer.status == GRB.OPTIMAL:
        return f"objective {answer.objective!r} at a point that breaks a constraint"
    return _STATUS_WORDS.get(answer.status, "no answer")


def _same_value(a, b):
    return abs(a - b) <= _OBJECTIVE_TOL * max(1.0, abs(a), abs(b))


def _better(a, b, sense):
    """True when objective a is better than b beyond the solver's tolerances."""
    return (b - a) * sense > _OBJECTIVE_TOL * max(1.0, abs(a), abs(b))


def _holds(problem, indicators, x, tolerance=_CHECK_TOL, rounding=_ROUNDING):
    """True when x meets the bounds, integrality, rows and indicator constraints of the
    original problem. A row may miss its bound by `tolerance` in the units of its continuous
    variables (their largest coefficient) and by `rounding` of its terms, no more: a
    strict comparison's margin is far wider than that, so a point that only meets a row
    within a solver's tolerance of its terms does not pass."""
    integer = problem.integrality.astype(bool)
    with np.errstate(invalid="ignore"):  # a zero tolerance times an infinite bound
        if np.any(x < problem.lb - tolerance * np.maximum(1.0, np.abs(problem.lb))) or np.any(
                x > problem.ub + tolerance * np.maximum(1.0, np.abs(problem.ub))):
            return False
    if np.any(np.abs(x[integer] - np.round(x[integer])) > _INTEGRALITY_CHECK_TOL):
        return False
    activity = problem.A @ x
    magnitude = abs(problem.A) @ np.abs(x)
    unit = _continuous_unit(problem.A, ~integer)
    with np.errstate(invalid="ignore"):
        slack_lo = tolerance * unit + rounding * (magnitude + np.abs(problem.lo))
        slack_hi = tolerance * unit + rounding * (magnitude + np.abs(problem.hi))
        if np.any(activity < problem.lo - slack_lo) or np.any(activity > problem.hi + slack_hi):
            return False
    return all(_indicator_holds(ind, x, integer, tolerance, rounding) for ind in indicators)


def _continuous_unit(A, continuous):
    """Per row, the largest magnitude of a coefficient of a continuous variable, at least 1."""
    cont = A @ sp.diags(continuous.astype(float))
    largest = abs(cont).max(axis=1).toarray().ravel() if cont.shape[1] else np.zeros(A.shape[0])
    return np.maximum(1.0, largest)


def _indicator_holds(ind, x, integer, tolerance, rounding):
    if round(x[ind.binvar._index]) != ind.value:
        return True
    terms = [c * x[i] for i, c in zip(ind.idx, ind.coef)]
    lhs = math.fsum(terms)
    unit = max([1.0] + [abs(c) for i, c in zip(ind.idx, ind.coef) if not integer[i]])
    slack = tolerance * unit + rounding * (math.fsum(abs(t) for t in terms) + abs(ind.rhs))
    return not ((ind.sense != GRB.GREATER_EQUAL and lhs > ind.rhs + slack) or (
        ind.sense != GRB.LESS_EQUAL and lhs < ind.rhs - slack))


_STATUS_WORDS = {GRB.OPTIMAL: "optimal", GRB.INFEASIBLE: "infeasible",
                 GRB.UNBOUNDED: "unbounded", GRB.INF_OR_UNBD: "infeasible or unbounded",
                 GRB.ITERATION_LIMIT: "no answer within its node limit"}


def _rows_within_limits(A, lo, hi):
    """A, lo and hi, with each row that has an entry HiGHS would refuse divided by a power of
    two that brings its entries below the limit."""
    if A.nnz == 0 or np.abs(A.data).max() < _HIGHS_LARGE_VALUE:
        return A, lo, hi
    largest = _row_maxima(A)
    with np.errstate(divide="ignore"):
        exponent = np.where(largest >= _HIGHS_LARGE_VALUE,
                            np.floor(np.log2(largest / _HIGHS_LARGE_VALUE)) + 1, 0.0)
    return _rows_divided(A, lo, hi, exponent)


def _has_large_rows(problem):
    return problem.A.nnz > 0 and np.abs(problem.A.data).max() >= _EQUILIBRATED_ROW_ENTRY


def _equilibrated_rows(A, lo, hi):
    """A, lo and hi, with each row whose largest entry reaches _EQUILIBRATED_ROW_ENTRY divided
    by the power of two that brings that entry into [1, 2)."""
    largest = _row_maxima(A)
    large = largest >= _EQUILIBRATED_ROW_ENTRY
    exponent = np.where(large, np.floor(np.log2(np.where(large, largest, 1.0))), 0.0)
    return _rows_divided(A, lo, hi, exponent)


def _row_maxima(A):
    return abs(A).max(axis=1).toarray().ravel()


def _rows_divided(A, lo, hi, exponent):
    """A, lo and hi with row i divided by 2**exponent[i]: exact in binary, so each row means
    the same."""
    factor = np.ldexp(1.0, -exponent.astype(int))
    return (sp.diags(factor) @ A).tocsr(), lo * factor, hi * factor


def _linprog(c, A, lo, hi, lb, ub, options):
    equal = lo == hi
    upper = np.flatnonzero(~equal & np.isfinite(hi))
    lower = np.flatnonzero(~equal & np.isfinite(lo))
    rows = np.flatnonzero(equal)
    A_ub = sp.vstack([A[upper], -A[lower]]).tocsr() if upper.size + lower.size else None
    b_ub = np.concatenate([hi[upper], -lo[lower]]) if A_ub is not None else None
    A_eq = A[rows] if rows.size else None
    b_eq = lo[rows] if rows.size else None
    return linprog(c, A_ub=A_ub, b_ub=b_ub, A_eq=A_eq, b_eq=b_eq,
                   bounds=np.column_stack((lb, ub)), method="highs", options=options)


# --- indicator constraints as big-M rows -----------------------------------------------

def _activity_parts(rows, vals, lb_of_term, ub_of_term, m):
    """Per row: the finite part of its least and greatest activity, and how many terms are
    unbounded in each direction."""
    with np.errstate(invalid="ignore"):
        low = np.where(vals > 0, vals * lb_of_term, vals * ub_of_term)
        high = np.where(vals > 0, vals * ub_of_term, vals * lb_of_term)
    low_inf = ~np.isfinite(low)
    high_inf = ~np.isfinite(high)
    low_sum = np.bincount(rows, weights=np.where(low_inf, 0.0, low), minlength=m)
    high_sum = np.bincount(rows, weights=np.where(high_inf, 0.0, high), minlength=m)
    low_count = np.bincount(rows, weights=low_inf, minlength=m)
    high_count = np.bincount(rows, weights=high_inf, minlength=m)
    return low, high, low_inf, high_inf, low_sum, high_sum, low_count, high_count


def _activity_range(matrix, lb, ub):
    """Least and greatest value of each row of matrix over the box [lb, ub]."""
    m = matrix.shape[0]
    rows = np.repeat(np.arange(m), np.diff(matrix.indptr))
    cols = matrix.indices
    _l, _h, _li, _hi, low_sum, high_sum, low_count, high_count = _activity_parts(
        rows, matrix.data, lb[cols], ub[cols], m)
    least = np.where(low_count > 0, -np.inf, low_sum)
    greatest = np.where(high_count > 0, np.inf, high_sum)
    return least, greatest


def _column_reduce(ufunc, values, indptr, empty):
    out = np.full(len(indptr) - 1, empty)
    starts = indptr[:-1]
    filled = np.diff(indptr) > 0
    if values.size:
        out[filled] = ufunc.reduceat(values, starts[filled])
    return out


def _tightened_bounds(problem):
    """Variable bounds implied by all linear rows: activity-based tightening repeated until
    nothing moves by more than a tolerance, or for at most _TIGHTENING_ROUNDS rounds."""
    lb, ub, _contradicted = _Tightening(problem).bounds(problem.lb, problem.ub)
    return lb, ub


class _Tightening:
    """Activity-based tightening of the bounds of one problem's variables, for any bounds."""

    def __init__(self, problem):
        A = problem.A.tocsc()
        self.m = A.shape[0]
        self.indptr = A.indptr
        self.rows = A.indices
        self.vals = A.data
        self.cols = np.repeat(np.arange(A.shape[1]), np.diff(A.indptr))
        self.integer = problem.integrality.astype(bool)
        self.row_hi = problem.hi[self.rows]
        self.row_lo = problem.lo[self.rows]

    def bounds(self, lb, ub):
        """(lb, ub, contradicted): the bounds the rows imply within lb and ub; contradicted
        when they leave an integer variable no value (the bounds are then those of the round
        before)."""
        with np.errstate(invalid="ignore", over="ignore", divide="ignore"):
            return self.rounds(lb.copy(), ub.copy())

    def rounds(self, lb, ub):
        """bounds() on its own copies of lb and ub."""
        rows, vals, cols, integer = self.rows, self.vals, self.cols, self.integer
        positive = vals > 0
        for _round in range(_TIGHTENING_ROUNDS):
            low, high, low_inf, high_inf, low_sum, high_sum, low_count, high_count = \
                _activity_parts(rows, vals, lb[cols], ub[cols], self.m)
            rest_low_known = (low_count[rows] - low_inf) == 0
            rest_high_known = (high_count[rows] - high_inf) == 0
            rest_low = low_sum[rows] - np.where(low_inf, 0.0, low)
            rest_high = high_sum[rows] - np.where(high_inf, 0.0, high)
            from_hi = np.where(rest_low_known & np.isfinite(self.row_hi),
                               (self.row_hi - rest_low) / vals, np.nan)
            from_lo = np.where(rest_high_known & np.isfinite(self.row_lo),
                               (self.row_lo - rest_high) / vals, np.nan)
            upper_cand = np.where(positive, from_hi, from_lo)
            lower_cand = np.where(positive, from_lo, from_hi)
            new_ub = np.minimum(ub, _column_reduce(
                np.fmin, np.where(np.isnan(upper_cand), np.inf, upper_cand), self.indptr,
                np.inf))
            new_lb = np.maximum(lb, _column_reduce(
                np.fmax, np.where(np.isnan(lower_cand), -np.inf, lower_cand), self.indptr,
                -np.inf))
            new_ub[integer] = np.floor(new_ub[integer] + 1e-6)
            new_lb[integer] = np.ceil(new_lb[integer] - 1e-6)
            if np.any(new_lb > new_ub + 1e-6):
                # The rows contradict each other: HiGHS will report the model infeasible.
                return lb, ub, bool(np.any(new_lb[integer] > new_ub[integer]))
            moved = (_moved(ub, new_ub) | _moved(lb, new_lb)).any()
            lb, ub = new_lb, np.maximum(new_ub, new_lb)
            if not moved:
                break
        return lb, ub, False


def _moved(old, new):
    with np.errstate(invalid="ignore"):
        return (old != new) & ~(np.abs(new - old) <= 1e-9 * np.maximum(1.0, np.abs(old)))


class _BigM:
    """Turns indicator constraints into big-M rows of the problem."""

    def __init__(self, solver):
        self.solver = solver

    def linearised(self, problem):
        indicators = self.solver.indicators
        k = len(indicators)
        rows = sp.csr_matrix(
            (np.array([c for ind in indicators for c in ind.coef], dtype=float),
             (np.repeat(np.arange(k), [len(ind.idx) for ind in indicators]),
              np.array([i for ind in indicators for i in ind.idx], dtype=np.int64))),
            shape=(k, problem.A.shape[1]))
        rows.sum_duplicates()
        rows.eliminate_zeros()
        if not np.all(np.isfinite(rows.data)):
            raise GurobiError("An indicator constraint has a coefficient that is NaN or "
                              "infinite")
        rhs = np.array([ind.rhs for ind in indicators], dtype=float)
        if np.any(np.isnan(rhs)):
            raise GurobiError("An indicator constraint has a right-hand side that is NaN")
        lb, ub = _tightened_bounds(problem)
        least, greatest = _activity_range(rows, lb, ub)
        senses = np.array([ind.sense for ind in indicators])
        need_upper = senses != GRB.GREATER_EQUAL
        need_lower = senses != GRB.LESS_EQUAL
        greatest = self.lp_bounds(problem, rows, greatest, need_upper, -1.0)
        if greatest is None:
            return problem  # the linear rows alone are infeasible
        least = self.lp_bounds(problem, rows, least, need_lower, 1.0)
        if least is None:
            return problem
        low, high = _on_lattice(rows, problem.integrality, rhs)
        return self.with_rows(problem, rows, low, high,
                              _with_margin(greatest - high, greatest, high),
                              _with_margin(low - least, least, low), need_upper, need_lower)

    def lp_bounds(self, problem, rows, bound, needed, direction):
        """Replaces infinite activity bounds of needed rows by their LP relaxation optimum;
        None when the linear rows are infeasible."""
        bound = bound.copy()
        unbounded = []
        for r in np.flatnonzero(needed & ~np.isfinite(bound)):
            c = direction * rows.getrow(r).toarray().ravel()
            answer = self.solver.run(problem, c=c, integer=False)
            if answer.status == GRB.INF_OR_UNBD:
                feasible = self.solver.run(problem, c=np.zeros_like(c), integer=False)
                answer = answer if feasible.status == GRB.OPTIMAL else feasible
            if answer.status == GRB.INFEASIBLE:
                return None
            if answer.status == GRB.TIME_LIMIT:
                raise _OutOfTime()
            if answer.status != GRB.OPTIMAL:
                unbounded.append(int(r))
                continue
            bound[r] = float(answer.x @ (direction * c))
        if unbounded:
            raise _UnboundedIndicators(unbounded)
        return bound

    def with_rows(self, problem, rows, low, high, upper_m, lower_m, need_upper, need_lower):
        """Rows a x <= high + M (1 - s) and a x >= low - M (1 - s), where s is 1 exactly when
        the indicator variable has its indicator value. A side whose M is not positive never
        binds and gets no row."""
        indicators = self.solver.indicators
        value_one = np.array([ind.value == 1 for ind in indicators])
        binvars = np.array([ind.binvar._index for ind in indicators], dtype=np.int64)
        upper = np.flatnonzero(need_upper & (upper_m > 0))
        lower = np.flatnonzero(need_lower & (lower_m > 0))
        n = problem.A.shape[1]
        flag_upper = sp.csr_matrix(
            (np.where(value_one[upper], 1.0, -1.0) * upper_m[upper],
             (np.arange(upper.size), binvars[upper])), shape=(upper.size, n))
        flag_lower = sp.csr_matrix(
            (np.where(value_one[lower], -1.0, 1.0) * lower_m[lower],
             (np.arange(lower.size), binvars[lower])), shape=(lower.size, n))
        new_rows = sp.vstack([rows[upper] + flag_upper, rows[lower] + flag_lower]).tocsr()
        hi = np.concatenate([high[upper] + np.where(value_one[upper], upper_m[upper], 0.0),
                             np.full(lower.size, np.inf)])
        lo = np.concatenate([np.full(upper.size, -np.inf),
                             low[lower] - np.where(value_one[lower], lower_m[lower], 0.0)])
        return problem.with_rows(new_rows, lo, hi)


def _on_lattice(rows, integrality, rhs):
    """The bounds (low, high) that rows a x >= rhs and a x <= rhs take at integer points: a
    row of integer variables with integer coefficients takes values on the multiples of their
    greatest common divisor g, so its right-hand side moves to the multiple of g next to it
    that the point check still admits (s - k <= -1e-6 becomes s - k <= -1). At integer points
    the row holds exactly where it held; the false ones now break it by a step, which HiGHS
    tells apart from its tolerance. Other rows keep rhs."""
    low, high = rhs.copy(), rhs.copy()
    counts = np.diff(rows.indptr)
    filled = counts > 0
    if not filled.any():
        return low, high
    data = rows.data
    whole = (data == np.round(data)) & (np.abs(data) <= 2.0 ** 53) & \
        integrality[rows.indices].astype(bool)
    row_of = np.repeat(np.arange(rows.shape[0]), counts)
    on_lattice = filled & (np.bincount(row_of, weights=~whole, minlength=rows.shape[0]) == 0)
    starts = rows.indptr[:-1][filled]
    step = np.zeros(rows.shape[0])
    step[filled] = np.gcd.reduceat(np.abs(np.where(whole, data, 1.0)).astype(np.int64), starts)
    on_lattice &= step > 0
    # The slack the check of an indicator's row allows at a point on the lattice.
    slack = _CHECK_TOL + 2.0 * _ROUNDING * np.abs(rhs)
    g = step[on_lattice]
    high[on_lattice] = g * np.floor((rhs[on_lattice] + slack[on_lattice]) / g)
    low[on_lattice] = g * np.ceil((rhs[on_lattice] - slack[on_lattice]) / g)
    return low, high


def _with_indicator_values(problem, indicators, values):
    """The problem with each distinct indicator variable fixed at its value (in order of
    first appearance) and the rows of the indicators that value makes active; None when an
    indicator variable would need two values."""
    order = {}
    for ind in indicators:
        order.setdefault(ind.binvar._index, len(order))
    lb = problem.lb.copy()
    ub = problem.ub.copy()
    for index, position in order.items():
        if values[position] < lb[index] or values[position] > ub[index]:
            return None
        lb[index] = ub[index] = values[position]
    active = [ind for ind in indicators if values[order[ind.binvar._index]] == ind.value]
    n = problem.A.shape[1]
    rows = sp.csr_matrix(
        (np.array([c for ind in active for c in ind.coef], dtype=float),
         (np.repeat(np.arange(len(active)), [len(ind.idx) for ind in active]),
          np.array([i for ind in active for i in ind.idx], dtype=np.int64))),
        shape=(len(active), n))
    rhs = np.array([ind.rhs for ind in active], dtype=float)
    senses = np.array([ind.sense for ind in active], dtype="<U1")
    lo, hi = _row_bounds(senses, rhs)
    low, high = _on_lattice(rows, problem.integrality, rhs)
    lo = np.where(np.isfinite(lo), low, lo)
    hi = np.where(np.isfinite(hi), high, hi)
    branch = problem.with_rows(rows, lo, hi)
    branch.lb, branch.ub = lb, ub
    return branch


def _best_branch(answers, sense):
    """The answer of a model split into branches: unbounded if a branch is, infeasible if all
    are, else the best branch with a point (its status kept: a time limit or an unproven
    point stays so)."""
    statuses = {answer.status for answer in answers}
    if GRB.UNBOUNDED in statuses:
        return _Answer(GRB.UNBOUNDED)
    if GRB.INF_OR_UNBD in statuses:
        return _Answer(GRB.INF_OR_UNBD)  # settled by a solve with DualReductions 0
    with_points = [answer for answer in answers if answer.x is not None]
    if not with_points:
        if statuses <= {GRB.INFEASIBLE}:
            return _Answer(GRB.INFEASIBLE)
        if GRB.TIME_LIMIT in statuses:
            return _Answer(GRB.TIME_LIMIT)
        return _Answer(GRB.NUMERIC)
    best = min(with_points, key=lambda answer: answer.objective * sense)
    unsettled = statuses - {GRB.OPTIMAL, GRB.INFEASIBLE}
    if best.status == GRB.OPTIMAL and unsettled:
        best.status = GRB.TIME_LIMIT if GRB.TIME_LIMIT in unsettled else GRB.SUBOPTIMAL
        best.note = best.note or "a branch on an indicator variable ended without an optimum"
    return best


def _with_margin(big_m, activity, rhs):
    """A big-M a little larger than the bound: it only loosens the inactive row, and by a
    millionth of the row's scale (its activity bound or right-hand side), so that the room
    outlasts the rounding of a right-hand side near 6e9 and HiGHS's tolerance alike."""
    with np.errstate(invalid="ignore"):
        scale = np.fmax(np.abs(big_m), np.fmax(np.abs(activity), np.abs(rhs)))
    return big_m + 1e-6 * np.maximum(1.0, np.where(np.isfinite(scale), scale, 0.0))
