#pragma once
// Compiled expressions: the record the parsers build, its evaluation
// functions (scalar or sequence), lazy value sequences, the evaluation
// context with its value store, and the conversions between scalar and
// sequence expressions.
//
// Evaluation hands out pointers to values, never copies: a pointer refers
// into the context's root, current value or parameters, into a constant of
// the expression, to one of the shared constants (`null_value`, ...), or into
// the context's `ValueStore`, which holds every value an evaluation computes.

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <support/text/debug.hpp>
#include <velmoth_litedb/bson/document.hpp>
#include <velmoth_litedb/bson/value.hpp>

namespace velmoth_litedb::expression {

using bson::BsonDocument;
using bson::BsonValue;

/// An evaluation failure; the message always begins with "executing: ". The
/// document operations carry it as their `Eval` error.
struct EvalError {
  std::string message;
  friend bool operator==(const EvalError&, const EvalError&) = default;
};

/// "executing: " + reason.
EvalError eval_error(std::string_view reason);

/// A value handed out by an evaluation (never null), or its failure.
using ValueResult = std::expected<const BsonValue*, EvalError>;

using bson::false_value;
using bson::null_value;
using bson::true_value;
inline const BsonValue& bool_value(bool b) { return b ? true_value() : false_value(); }

/// An append-only store of the values one operation computes. A stored value
/// never moves and lives until the store is destroyed. Every thread that
/// stores into it appends to an arena of its own, so threads evaluating with
/// one store need no lock.
class ValueStore {
 public:
  ValueStore() = default;
  ValueStore(const ValueStore&) = delete;
  ValueStore& operator=(const ValueStore&) = delete;
  ~ValueStore();

  const BsonValue* alloc(BsonValue value);
  /// The number of stored values (while no other thread stores).
  [[nodiscard]] std::size_t size() const;

 private:
  struct Arena {
    std::thread::id owner;
    std::deque<BsonValue> values;
    Arena* next = nullptr;
  };
  Arena* arena_of_this_thread();

  std::atomic<Arena*> arenas_{nullptr};
};

/// An owned, lazy sequence of items (values or failures). A copy continues
/// from the same position, independently of the sequence it was copied from.
class ValueSequence {
 public:
  using Item = ValueResult;
  /// Yields the next item, or nothing at the end. Copied with the sequence,
  /// so it must keep all its state by value.
  using Step = std::function<std::optional<Item>()>;

  /// The empty sequence.
  ValueSequence() = default;
  explicit ValueSequence(Step step) : step_(std::move(step)) {}

  static ValueSequence of(std::vector<const BsonValue*> values);
  /// The value once (nothing when it is null).
  static ValueSequence once(const BsonValue* value);

  std::optional<Item> next() { return step_ ? step_() : std::nullopt; }
  /// Pulls and drops `n` items (failures included); false when the sequence
  /// ended first.
  bool skip(std::size_t n);
  /// The item after skipping `n` items.
  std::optional<Item> nth(std::size_t n) { return skip(n) ? next() : std::nullopt; }

 private:
  Step step_;
};

/// What every evaluation function receives.
struct EvalContext {
  /// The documents the expression ranges over (`*`).
  ValueSequence source;
  /// The named parameters (`@name`); null reads as an empty document.
  const BsonDocument* parameters = nullptr;
  ValueStore* store = nullptr;
  /// The root (`$`) and current (`@`) values, when there are any.
  const BsonValue* root = nullptr;
  const BsonValue* current = nullptr;

  const BsonValue* alloc(BsonValue v) const { return store->alloc(std::move(v)); }
};

using SequenceResult = std::expected<ValueSequence, EvalError>;

/// A shared, immutable function yielding one value.
class ScalarFunction {
 public:
  using Fn = std::function<ValueResult(const EvalContext&)>;
  ScalarFunction() = default;
  explicit ScalarFunction(Fn fn) : fn_(std::make_shared<const Fn>(std::move(fn))) {}
  [[nodiscard]] ValueResult operator()(const EvalContext& ctx) const { return (*fn_)(ctx); }
  [[nodiscard]] bool valid() const { return fn_ != nullptr; }

 private:
  std::shared_ptr<const Fn> fn_;
};

/// A shared, immutable function yielding a lazy sequence.
class SequenceFunction {
 public:
  using Fn = std::function<SequenceResult(const EvalContext&)>;
  SequenceFunction() = default;
  explicit SequenceFunction(Fn fn) : fn_(std::make_shared<const Fn>(std::move(fn))) {}
  [[nodiscard]] SequenceResult operator()(const EvalContext& ctx) const { return (*fn_)(ctx); }
  [[nodiscard]] bool valid() const { return fn_ != nullptr; }

 private:
  std::shared_ptr<const Fn> fn_;
};

/// The evaluation function of an expression: `Scalar` or `Sequence`.
using ExpressionFunction = std::variant<ScalarFunction, SequenceFunction>;

/// Runs a function as a sequence: a scalar gives exactly one item.
[[nodiscard]] SequenceResult evaluate_as_sequence(const ExpressionFunction& fn, const EvalContext& ctx);

/// Runs a function that must be scalar; a sequence fails with "Expression is
/// not a scalar expression and can return more than one result" uncalled.
[[nodiscard]] ValueResult require_scalar(const ExpressionFunction& fn, const EvalContext& ctx);

/// The context of a lambda or filter for one element: a new source yielding
/// only the root, `current` = the element, everything else unchanged.
EvalContext per_element_context(const EvalContext& ctx, const BsonValue* element);

enum class ExpressionType : std::uint8_t {
  Double = 1,
  Int = 2,
  String = 3,
  Boolean = 4,
  Null = 5,
  Array = 6,
  Document = 7,
  Parameter = 8,
  Call = 9,
  Path = 10,
  Modulo = 11,
  Add = 12,
  Subtract = 13,
  Multiply = 14,
  Divide = 15,
  Equal = 16,
  Like = 17,
  Between = 18,
  GreaterThan = 19,
  GreaterThanOrEqual = 20,
  LessThan = 21,
  LessThanOrEqual = 22,
  NotEqual = 23,
  In = 24,
  Or = 25,
  And = 26,
  Map = 27,
  Filter = 28,
  Sort = 29,
  Source = 30,
};

std::string_view type_name(ExpressionType t);
void debug_fmt(support::text::DebugWriter& w, ExpressionType t);

/// The document fields an expression reads. Names equal without regard to
/// letter case (the rule of document keys) are kept once, as first inserted.
class FieldSet {
 public:
  static FieldSet from_name(std::string name);

  void insert(std::string name);
  void extend(const FieldSet& other);
  static FieldSet union_of(const FieldSet& a, const FieldSet& b);

  [[nodiscard]] bool contains(std::string_view name) const;
  [[nodiscard]] std::size_t size() const { return names_.size(); }
  [[nodiscard]] bool empty() const { return names_.empty(); }
  [[nodiscard]] auto begin() const { return names_.begin(); }
  [[nodiscard]] auto end() const { return names_.end(); }

 private:
  std::vector<std::string> names_;
};

/// '{"a", "b"}'.
void debug_fmt(support::text::DebugWriter& w, const FieldSet& f);

struct BsonExpression;

/// An optional owned sub-expression; copying copies the tree.
class ExpressionBox {
 public:
  ExpressionBox() = default;
  explicit ExpressionBox(BsonExpression e);
  ExpressionBox(const ExpressionBox& other);
  ExpressionBox& operator=(const ExpressionBox& other);
  ExpressionBox(ExpressionBox&&) noexcept = default;
  ExpressionBox& operator=(ExpressionBox&&) noexcept = default;
  ~ExpressionBox();

  explicit operator bool() const { return ptr_ != nullptr; }
  const BsonExpression& operator*() const { return *ptr_; }
  const BsonExpression* operator->() const { return ptr_.get(); }

 private:
  std::unique_ptr<BsonExpression> ptr_;
};

/// The members every compiled record has beside its function.
struct ExpressionParts {
  ExpressionType type = ExpressionType::Null;
  bool is_immutable = true;
  bool use_source = false;
  FieldSet fields;
  ExpressionBox left;
  ExpressionBox right;
  /// The normalised text, rebuilt by the parser (no white space).
  std::string source;
};

/// A compiled expression. It is never changed once built; copies share one
/// evaluation function, which may run on several threads at once.
struct BsonExpression : ExpressionParts {
  ExpressionFunction expression;

  [[nodiscard]] bool is_scalar() const { return std::holds_alternative<ScalarFunction>(expression); }
  /// Evaluates a scalar expression, or fails as `require_scalar` does.
  [[nodiscard]] ValueResult execute_scalar(const EvalContext& ctx) const { return require_scalar(expression, ctx); }
  /// Evaluates as a sequence (a scalar gives one item).
  [[nodiscard]] SequenceResult execute(const EvalContext& ctx) const { return evaluate_as_sequence(expression, ctx); }
};

/// A record whose function is known to be scalar.
struct ScalarExpression : ExpressionParts {
  ScalarFunction expression;
};

/// A record whose function is known to be a sequence.
struct SequenceExpression : ExpressionParts {
  SequenceFunction expression;
};

BsonExpression to_expression(ScalarExpression e);
BsonExpression to_expression(SequenceExpression e);

/// A scalar passes unchanged; a sequence becomes "ARRAY(source)" of type
/// `Call` (all items gathered into one array), children dropped.
ScalarExpression to_scalar(BsonExpression e);

/// A sequence passes unchanged; a scalar `Path` becomes "source[*]" (still
/// `Path`), any other scalar "ITEMS(source)" of type `Call`; its items are
/// those of the value (`value_as_sequence`). Children dropped.
SequenceExpression to_sequence(BsonExpression e);

/// 'BsonExpression { type: Path, is_immutable: true, use_source: false,
/// fields: {"Path"}, left: None, right: None, source: "$.Path", expression:
/// Scalar(_) }'.
void debug_fmt(support::text::DebugWriter& w, const BsonExpression& e);

}  // namespace velmoth_litedb::expression
