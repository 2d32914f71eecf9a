#pragma once
// A visitor made of several lambdas, one per alternative of a variant:
//   std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, v);

namespace support::meta {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace support::meta
