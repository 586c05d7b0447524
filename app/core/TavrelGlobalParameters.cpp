/*
 * Reads, writes, resets and steps the settings and global parameters. withParameterId turns the
 * runtime id into a compile-time one, so a single generic lambda picks the right field, value type
 * and ParameterInfo rules. Setting or resetting a global also clears its freeRunStart, while
 * stepping leaves it alone.
 */
#include "core/Tavrel.h"

#include "core/detail/ParameterOps.h"

namespace Core {
namespace {
using Detail::clampedRead;
using Detail::linearIncrement;

// The rule is chosen at compile time, and a parameter with a rule not handled here fails to build.
// Under IncrementRule::None the call does nothing.
template <auto Id>
void incrementUnfree(DataModelValue<Id>& parameter, int delta, bool coarse) {
    using Info = ParameterInfo<Id>;
    // A fine step passes 1 and a coarse one Info::coarse, with delta passed separately. The
    // DelayNoteLengthLimit branch ignores coarse and passes 0 and 20 as its limits.
    if constexpr (Info::increment == IncrementRule::Linear)
        parameter.value.set(linearIncrement<Id>(parameter.value.get(), delta, coarse ? Info::coarse : 1));
    else if constexpr (Info::increment == IncrementRule::DelayNoteLengthLimit)
        parameter.value.set(Detail::limitedEnumIncrement(parameter.value.get(), delta, 0, 20));
    else
        static_assert(Info::increment == IncrementRule::None);
}
}  // namespace

ParameterValue Tavrel::getParameter(SettingParameterId id) const {
    // The false is only a starting value that the lambda overwrites. Clamping applies to the
    // returned copy; the stored value does not change.
    ParameterValue result{false};
    withParameterId(id, [&](auto c) {
        constexpr auto Id = c.value;
        result = clampedRead<Id>(valueOf<Id>(m_dataModel.settings).value.get());
    });
    return result;
}

ParameterValue Tavrel::getParameter(GlobalParameterId id) const {
    ParameterValue result{false};
    withParameterId(id, [&](auto c) {
        constexpr auto Id = c.value;
        result = clampedRead<Id>(valueOf<Id>(m_dataModel.globals).value.get());
    });
    return result;
}

void Tavrel::setParameter(SettingParameterId id, const ParameterValue& value) {
    withParameterId(id, [&](auto c) {
        constexpr auto Id = c.value;
        // std::get does not convert: a value holding another type than the parameter's throws
        // std::bad_variant_access.
        valueOf<Id>(m_dataModel.settings).value.set(std::get<ParameterType<Id>>(value));
    });
}

void Tavrel::setParameter(GlobalParameterId id, const ParameterValue& value) {
    withParameterId(id, [&](auto c) {
        constexpr auto Id = c.value;
        auto& parameter = valueOf<Id>(m_dataModel.globals);
        // A type mismatch throws here, before freeRunStart is touched.
        parameter.value.set(std::get<ParameterType<Id>>(value));
        parameter.freeRunStart.reset();
    });
}

void Tavrel::loadParameter(GlobalParameterId id, const ParameterValue& value) {
    // Declared first, so it lives until setParameter has returned.
    Reactive::Deferrer scope;
    setParameter(id, value);
}

void Tavrel::resetParameter(SettingParameterId id) {
    withParameterId(id, [&](auto c) {
        constexpr auto Id = c.value;
        // For a setting with keepsOnReset the branch is discarded and the call changes nothing.
        if constexpr (!ParameterInfo<Id>::keepsOnReset)
            valueOf<Id>(m_dataModel.settings).value.set(ParameterInfo<Id>::reset());
    });
}

void Tavrel::resetParameter(GlobalParameterId id) {
    withParameterId(id, [&](auto c) {
        constexpr auto Id = c.value;
        auto& parameter = valueOf<Id>(m_dataModel.globals);
        if constexpr (!ParameterInfo<Id>::keepsOnReset)
            parameter.value.set(ParameterInfo<Id>::reset());
        // Outside the condition: a global that keeps its value on reset still loses its
        // freeRunStart.
        parameter.freeRunStart.reset();
    });
}

void Tavrel::incParameter(SettingParameterId id, int delta, bool coarse) {
    withParameterId(
        id, [&](auto c) { incrementUnfree<c.value>(valueOf<c.value>(m_dataModel.settings), delta, coarse); });
}

void Tavrel::incParameter(GlobalParameterId id, int delta, bool coarse) {
    withParameterId(
        id, [&](auto c) { incrementUnfree<c.value>(valueOf<c.value>(m_dataModel.globals), delta, coarse); });
}
}  // namespace Core
