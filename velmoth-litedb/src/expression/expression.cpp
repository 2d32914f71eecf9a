/*
 * Supports the evaluation of expressions and converts them between scalar and sequence form. An
 * expression carries one function of either form: `to_scalar` and `to_sequence` wrap it while an
 * expression is being built, whereas `evaluate_as_sequence` and `require_scalar` settle the form
 * when it is run. Results travel as pointers to values, and those made through `ValueStore::alloc`
 * belong to the store, so it must outlive the sequences and results that refer to them.
 */
#include <velmoth_litedb/expression/expression.hpp>

#include <array>

#include <velmoth_litedb/bson/text.hpp>
#include <velmoth_litedb/expression/methods.hpp>

namespace velmoth_litedb::expression {

EvalError eval_error(std::string_view reason) {
  std::string message = "executing: ";
  message += reason;
  return EvalError{std::move(message)};
}

// Frees the list of arenas and with it every allocated value. No thread may still be allocating at
// this point.
ValueStore::~ValueStore() {
  Arena* a = arenas_.load(std::memory_order_acquire);
  while (a != nullptr) {
    // The exchange moves `a` on to the next arena before the old one is deleted, so no freed node
    // is read.
    delete std::exchange(a, a->next);
  }
}

// Finds the calling thread's arena or adds one. Since an arena is filled only by the thread that
// owns it, `alloc` can append without a lock.
ValueStore::Arena* ValueStore::arena_of_this_thread() {
  const auto me = std::this_thread::get_id();
  Arena* head = arenas_.load(std::memory_order_acquire);
  for (Arena* a = head; a != nullptr; a = a->next) {
    if (a->owner == me) return a;
  }
  // Arenas are only ever prepended, so a retry needs to look only at the
  // arenas added since `head`, none of which can be this thread's.
  auto* mine = new Arena{me, {}, head};
  // A failed exchange stores the current head in `mine->next`, so the loop needs no body: the next
  // attempt already links to the newer list.
  while (!arenas_.compare_exchange_weak(mine->next, mine, std::memory_order_acq_rel, std::memory_order_acquire)) {
  }
  return mine;
}

const BsonValue* ValueStore::alloc(BsonValue value) {
  Arena* arena = arena_of_this_thread();
  arena->values.push_back(std::move(value));
  // Points into the arena, so the result must not be used once the store is gone.
  return &arena->values.back();
}

std::size_t ValueStore::size() const {
  std::size_t n = 0;
  for (const Arena* a = arenas_.load(std::memory_order_acquire); a != nullptr; a = a->next) n += a->values.size();
  return n;
}

// The closure owns the list of pointers and its read position, but not the values pointed to.
ValueSequence ValueSequence::of(std::vector<const BsonValue*> values) {
  return ValueSequence([values = std::move(values), i = std::size_t{0}]() mutable -> std::optional<Item> {
    if (i >= values.size()) return std::nullopt;
    return values[i++];
  });
}

// Null gives an empty sequence. Otherwise the exchange leaves null behind, so the second pull ends
// it.
ValueSequence ValueSequence::once(const BsonValue* value) {
  return ValueSequence([value]() mutable -> std::optional<Item> {
    if (value == nullptr) return std::nullopt;
    return std::exchange(value, nullptr);
  });
}

// False means the sequence ended before `n` items were taken; skipping 0 pulls nothing and
// succeeds.
bool ValueSequence::skip(std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!next()) return false;
  }
  return true;
}

SequenceResult evaluate_as_sequence(const ExpressionFunction& fn, const EvalContext& ctx) {
  if (const auto* seq = std::get_if<SequenceFunction>(&fn)) return (*seq)(ctx);
  // The scalar runs right here, not at the first pull. Its failure is handed on as the single item
  // of the sequence, not as a failure of this call.
  auto value = std::get<ScalarFunction>(fn)(ctx);
  return ValueSequence([item = std::optional<ValueResult>(std::move(value))]() mutable {
    return std::exchange(item, std::nullopt);
  });
}

// A sequence function is refused without being run, even if it would yield just one value.
ValueResult require_scalar(const ExpressionFunction& fn, const EvalContext& ctx) {
  if (const auto* scalar = std::get_if<ScalarFunction>(&fn)) return (*scalar)(ctx);
  return std::unexpected(eval_error("Expression is not a scalar expression and can return more than one result"));
}

EvalContext per_element_context(const EvalContext& ctx, const BsonValue* element) {
  EvalContext out;
  // Reading a sequence uses it up, so each element gets a fresh one over the root, and the
  // caller's own source is not touched.
  out.source = ValueSequence::once(ctx.root);
  out.parameters = ctx.parameters;
  out.store = ctx.store;
  out.root = ctx.root;
  out.current = element;
  return out;
}

namespace {
// Indexed by the number of the `ExpressionType`, so the order here must follow the enum: entry 1
// is "Double", entry 30 "Source".
constexpr std::array<std::string_view, 31> kTypeNames = {
    "",
    "Double",  "Int",      "String",      "Boolean",            "Null",     "Array",
    "Document", "Parameter", "Call",      "Path",               "Modulo",   "Add",
    "Subtract", "Multiply", "Divide",     "Equal",              "Like",     "Between",
    "GreaterThan", "GreaterThanOrEqual", "LessThan", "LessThanOrEqual", "NotEqual", "In",
    "Or",      "And",      "Map",         "Filter",             "Sort",     "Source",
};
}  // namespace

std::string_view type_name(ExpressionType t) {
  const auto i = static_cast<std::size_t>(t);
  return i < kTypeNames.size() ? kTypeNames[i] : "";
}

void debug_fmt(support::text::DebugWriter& w, ExpressionType t) { w.write(type_name(t)); }

FieldSet FieldSet::from_name(std::string name) {
  FieldSet f;
  f.names_.push_back(std::move(name));
  return f;
}

// Names match regardless of case. `insert` relies on this, so the first spelling stays: adding
// "name" to a set holding "Name" changes nothing.
bool FieldSet::contains(std::string_view name) const {
  for (const auto& n : names_) {
    if (bson::eq_ignore_case(n, name)) return true;
  }
  return false;
}

void FieldSet::insert(std::string name) {
  if (!contains(name)) names_.push_back(std::move(name));
}

void FieldSet::extend(const FieldSet& other) {
  for (const auto& n : other.names_) insert(n);
}

// Names of `a` come first and keep their spelling: {"Name"} with {"name", "Age"} gives {"Name",
// "Age"}.
FieldSet FieldSet::union_of(const FieldSet& a, const FieldSet& b) {
  FieldSet out = a;
  out.extend(b);
  return out;
}

void debug_fmt(support::text::DebugWriter& w, const FieldSet& f) {
  w.write("{");
  bool first = true;
  for (const auto& n : f) {
    if (!first) w.write(", ");
    w.write_quoted(n);
    first = false;
  }
  w.write("}");
}

ExpressionBox::ExpressionBox(BsonExpression e) : ptr_(std::make_unique<BsonExpression>(std::move(e))) {}
// Copies the whole subtree, since each child box is copied in the same way; an empty box stays
// empty.
ExpressionBox::ExpressionBox(const ExpressionBox& other)
    : ptr_(other.ptr_ ? std::make_unique<BsonExpression>(*other.ptr_) : nullptr) {}
ExpressionBox& ExpressionBox::operator=(const ExpressionBox& other) {
  // The copy is complete before the old tree is released, so a box may be assigned from a box
  // inside its own tree.
  if (this != &other) ptr_ = other.ptr_ ? std::make_unique<BsonExpression>(*other.ptr_) : nullptr;
  return *this;
}
ExpressionBox::~ExpressionBox() = default;

BsonExpression to_expression(ScalarExpression e) {
  BsonExpression out;
  // Moves just the shared base part; the function lies outside it and has to be moved separately.
  static_cast<ExpressionParts&>(out) = std::move(static_cast<ExpressionParts&>(e));
  out.expression = std::move(e.expression);
  return out;
}

BsonExpression to_expression(SequenceExpression e) {
  BsonExpression out;
  static_cast<ExpressionParts&>(out) = std::move(static_cast<ExpressionParts&>(e));
  out.expression = std::move(e.expression);
  return out;
}

ScalarExpression to_scalar(BsonExpression e) {
  ScalarExpression out;
  if (auto* scalar = std::get_if<ScalarFunction>(&e.expression)) {
    out.expression = std::move(*scalar);
    static_cast<ExpressionParts&>(out) = std::move(static_cast<ExpressionParts&>(e));
    return out;
  }
  // Wraps a sequence into a call that gathers its items in an array. Only the flags, fields and
  // source text carry over, not the left and right children: source `$.a[*]` becomes
  // `ARRAY($.a[*])`.
  out.type = ExpressionType::Call;
  out.is_immutable = e.is_immutable;
  out.use_source = e.use_source;
  out.fields = std::move(e.fields);
  out.source = "ARRAY(" + e.source + ")";
  out.expression = array_function(std::get<SequenceFunction>(std::move(e.expression)));
  return out;
}

SequenceExpression to_sequence(BsonExpression e) {
  SequenceExpression out;
  if (auto* seq = std::get_if<SequenceFunction>(&e.expression)) {
    out.expression = std::move(*seq);
    static_cast<ExpressionParts&>(out) = std::move(static_cast<ExpressionParts&>(e));
    return out;
  }
  out.is_immutable = e.is_immutable;
  out.use_source = e.use_source;
  out.fields = std::move(e.fields);
  // A path stays a path, `$.a` turning into `$.a[*]`; other scalars become a call, `@0` turning
  // into `ITEMS(@0)`. Both run the same items function, so only type and text differ.
  if (e.type == ExpressionType::Path) {
    out.type = ExpressionType::Path;
    out.source = e.source + "[*]";
  } else {
    out.type = ExpressionType::Call;
    out.source = "ITEMS(" + e.source + ")";
  }
  out.expression = items_function(std::get<ScalarFunction>(std::move(e.expression)));
  return out;
}

void debug_fmt(support::text::DebugWriter& w, const BsonExpression& e) {
  // The returned writer keeps a reference to the box, which holds because `e` outlives the
  // `finish` call below. Printing a child comes back to this function, so the whole tree is
  // written.
  const auto child = [](const ExpressionBox& box) {
    return [&box](support::text::DebugWriter& out) {
      if (!box) {
        out.write("None");
      } else {
        support::text::DebugTuple(out, "Some").field(*box).finish();
      }
    };
  };
  // A function has no printable content, so only its form is shown.
  const auto function = [&e](support::text::DebugWriter& out) {
    out.write(e.is_scalar() ? "Scalar(_)" : "Sequence(_)");
  };
  support::text::DebugStruct(w, "BsonExpression")
      .field("type", e.type)
      .field("is_immutable", e.is_immutable)
      .field("use_source", e.use_source)
      .field("fields", e.fields)
      .field("left", child(e.left))
      .field("right", child(e.right))
      .field("source", std::string_view(e.source))
      .field("expression", function)
      .finish();
}

}  // namespace velmoth_litedb::expression
