// The compiler's statements, emitted as they are parsed: routine bodies with their
// prologue and epilogue, assignments and calls, if, while, repeat, for, case, try with
// except or finally, raise, Exit, Break and Continue.
//
// A jump out of a try body (Exit, Break, Continue) pops the block's record, sets its
// action slot and goes to the block's end (after a finally block's code), which then makes
// the jump from the outer context; an exception in a finally body does the same with the
// re-raise action.
#include "Karst3DCompilerInternal.h"

namespace Karst3DScript
{
// Compiles one routine from its 'begin' to the matching 'end' and fills in its entry point and
// frame sizes. The state for temporaries, loops and try blocks starts afresh here, so nothing of
// it carries over from the routine before.
void Compiler::CompileBody(Function& fn, Symbol* resultSym, const std::vector<Symbol*>& params)
{
    Fn = &fn;
    InMain = P.Main >= 0 && &fn == P.Functions[static_cast<size_t>(P.Main)].get();
    // The main program keeps the globals in its own frame, so its other fixed slots come after
    // them. ForStatement() relies on this when it uses a global directly as a counter.
    if (InMain)
        FixedSize = GlobalCount;
    ResultSym = resultSym;
    fn.Entry = static_cast<int32_t>(P.Code.size());
    fn.ZeroFrom = InMain ? GlobalCount : 1 + static_cast<int32_t>(fn.Sig.Params.size());
    TempTop = TempMax = 0;
    FreeManaged.clear();
    UsedManaged.clear();
    Loops.clear();
    Trys.clear();
    ExceptSlots.clear();
    Label exitLabel;
    // Exit jumps aim at this local label, so the pointer is cleared again before the label goes
    // out of scope.
    ExitLabel = &exitLabel;
    MarkPosition(fn.Line, fn.Column);
    for (size_t i = 0; i < params.size(); ++i) {
        Symbol* s = params[i];
        // Arguments arrive in slots 1, 2 and so on, in the order of the parameters.
        int32_t slot = 1 + static_cast<int32_t>(i);
        // An aggregate passed this way is copied from the incoming slot into the parameter's own
        // storage, so the body works on its copy.
        if (s->AggParam) {
            int32_t dst = PushTemps(1);
            Emit(opAddrOf, dst, s->Slot);
            Emit(opCopyAgg, dst, slot, TypeRef(s->Type));
            PopTemps(0);
        } else if (!s->ByRef && s->Type->IsRef()) {
            // A reference passed by value gets a count of its own, and the Cleanups entry is the
            // counterpart that gives it back. Change the two together. By-reference parameters
            // take neither.
            Emit(opAddRef, slot);
            fn.Cleanups.push_back({slot, s->Type, false});
        }
    }
    Expect(kwBegin);
    StatementList(kwEnd);
    // Puts the epilogue at the position of the final 'end' instead of the last statement.
    MarkPosition(Tok.Line, Tok.Column);
    Expect(kwEnd);
    // Exit lands before the return instruction, so it leaves through the same epilogue as a body
    // that runs to its end.
    Bind(exitLabel);
    if (fn.AggResultSlot >= 0)
        Emit(opReturnAgg, fn.AggResultSlot, TypeRef(fn.Sig.Result));
    else
        Emit(opReturn);
    fn.Fixed = FixedSize;
    // Temporaries are numbered from 0 apart from the fixed slots, so the frame needs both parts.
    // With 5 fixed slots and at most 3 temporaries in use the size is 9.
    fn.FrameSize = FixedSize + TempMax + 1;
    // Has to wait until the whole body is emitted, since try blocks still allocate fixed slots
    // while they are parsed.
    Relocate(fn.Entry, static_cast<int32_t>(P.Code.size()), FixedSize);
    ExitLabel = nullptr;
    Exprs.clear();
}

// Stops in front of the closing token and leaves it to the caller's Expect(). The end of the
// source also stops it, so a truncated program ends in an error there and not in an endless loop.
void Compiler::StatementList(TokenKind end1, TokenKind end2, TokenKind end3)
{
    auto atEnd = [&]() { return Tok.Kind == end1 || Tok.Kind == end2 || Tok.Kind == end3 || Tok.Kind == tkEnd; };
    for (;;) {
        if (atEnd())
            return;
        Statement();
        // A semicolon may stand right before the closing token: the next turn sees the end and
        // returns.
        if (Accept(tkSemicolon))
            continue;
        if (!atEnd())
            Error(std::string("';' expected but ") + TokenName(Tok.Kind) + " found");
        return;
    }
}

void Compiler::Statement()
{
    NestingGuard guard(*this);
    // Both marks are taken before parsing, so that only what this statement took is given back at
    // its end. An enclosing statement's temporaries lie below the marks and stay reserved.
    int32_t tempMark = TempTop;
    size_t managedMark = UsedManaged.size();
    MarkPosition(Tok.Line, Tok.Column);
    switch (Tok.Kind) {
    case kwBegin: CompoundStatement(); break;
    case kwIf: IfStatement(); break;
    case kwWhile: WhileStatement(); break;
    case kwRepeat: RepeatStatement(); break;
    case kwFor: ForStatement(); break;
    case kwCase: CaseStatement(); break;
    case kwTry: TryStatement(); break;
    case kwRaise: RaiseStatement(); break;
    case tkIdent: AssignOrCall(); break;
    case kwWith: Error("with statements are not supported");
    case kwGoto: Error("goto is not supported");
    // An empty statement: the token is left for the construct it belongs to, which allows ";;" and
    // "then else".
    case tkSemicolon:
    case kwEnd:
    case kwElse:
    case kwUntil:
    case kwExcept:
    case kwFinally: break;
    default: Error(std::string("statement expected but ") + TokenName(Tok.Kind) + " found");
    }
    PopTemps(tempMark);
    // Temporaries taken by this statement are free for the next one.
    FreeManaged.insert(FreeManaged.end(), UsedManaged.begin() + static_cast<std::ptrdiff_t>(managedMark),
                       UsedManaged.end());
    UsedManaged.resize(managedMark);
}

void Compiler::CompoundStatement()
{
    Expect(kwBegin);
    StatementList(kwEnd);
    Expect(kwEnd);
}

// The kind of the symbol decides between an assignment, a call and the built-in jumps, because
// each of them starts with a plain identifier.
void Compiler::AssignOrCall()
{
    int32_t line = Tok.Line, column = Tok.Column;
    Symbol* s = Lookup(Tok.Text);
    if (s == nullptr)
        Error("unknown identifier '" + Tok.Spelling + "'");
    Next();
    // Only the name followed by ':=' means the result; without it the name is a recursive call.
    if (s->Kind == syFunction && Tok.Kind == tkAssign && ResultSym != nullptr &&
        P.Functions[static_cast<size_t>(s->Index)].get() == Fn)
        s = ResultSym; // assignment to the function's own name sets its result
    // Built-ins marked inCall are ordinary calls and go to the routine branch further down.
    if (s->Kind == syBuiltin && s->Intrinsic != inCall) {
        if (s->Intrinsic == inExit) {
            std::vector<Expr*> args;
            if (Tok.Kind == tkLParen)
                args = ArgumentList(false);
            if (args.size() > 1 || (!args.empty() && ResultSym == nullptr))
                ErrorAt(line, column, "Exit takes a value only in a function");
            ExitStatement(args.empty() ? nullptr : args[0]);
            return;
        }
        if (s->Intrinsic == inBreak || s->Intrinsic == inContinue) {
            // JumpOut() reads Loops.back(), so an empty stack must be caught here.
            if (Loops.empty())
                ErrorAt(line, column, s->Name + " outside a loop");
            JumpOut(s->Intrinsic == inBreak ? jkBreak : jkContinue);
            return;
        }
        Expr* e = IntrinsicCall(s, line, column);
        if (e->Type != TVoid)
            Value(e);
        else
            IntrinsicValue(e, -1);
        return;
    }
    if (s->Kind == syVar) {
        Expr* target = Designator(s, line, column);
        if (Tok.Kind != tkAssign)
            Error("':=' expected");
        // The position of ':=' is kept for the error below, as Next() moves past it.
        int32_t al = Tok.Line, ac = Tok.Column;
        Next();
        if (!IsLValue(target))
            ErrorAt(al, ac, "cannot assign to this");
        Expr* value = Convert(Expression(), target->Type, "assignment");
        StoreValue(target, value);
        return;
    }
    if (s->Kind == syFunction || s->Kind == syHost || s->Kind == syBuiltin) {
        Expr* call = CallRoutine(s, line, column);
        if (call->Type->IsAggregate()) {
            AggregateValue(call);
            return;
        }
        int32_t result = Value(call);
        // The result is not wanted, so its reference is dropped at once instead of staying in the
        // slot.
        if (call->Type->IsRef() && result >= 0)
            Emit(opRefClear, result);
        if (Tok.Kind == tkAssign)
            Error("cannot assign to a routine");
        return;
    }
    ErrorAt(line, column, "statement expected");
}

// The value is stored before the jump, since the jump may pass through finally blocks on its way
// out. A value comes only with a ResultSym, which AssignOrCall() checks.
void Compiler::ExitStatement(Expr* value)
{
    if (value != nullptr) {
        Expr* target = NewExpr(exVar, ResultSym->Type);
        target->Sym = ResultSym;
        StoreValue(target, Convert(value, ResultSym->Type, "Exit"));
    }
    JumpOut(jkExit);
}

void Compiler::JumpOut(JumpKind kind)
{
    // Try blocks at or above this depth were opened inside the construct being left. With two
    // blocks open and a loop of TryDepth 1, Break crosses one block; with TryDepth 2 it crosses
    // none and jumps directly.
    size_t depth = kind == jkExit ? 0 : Loops.back().TryDepth;
    for (size_t i = Trys.size(); i > depth; --i) {
        // The innermost try block takes the jump; its end passes it on.
        TryContext& t = Trys[i - 1];
        // The block's record must be gone before control leaves the body, or the handler would
        // stay active.
        Emit(opEndTry);
        t.Jumps.push_back(kind);
        // Action 0 is a normal end and 1 an exception, so jumps count from 2. The push comes
        // first: the first jump makes the size 1 and gets action 2. FinishJumps() uses the same
        // numbering.
        Emit(opLoadInt, t.ActionSlot, 1 + static_cast<int32_t>(t.Jumps.size()));
        JumpTo(*t.FinallyLabel);
        return;
    }
    Label* target = kind == jkExit ? ExitLabel : kind == jkBreak ? Loops.back().BreakLabel : Loops.back().ContinueLabel;
    JumpTo(*target);
}

Expr* Compiler::BooleanCondition()
{
    // Remembered before parsing, so that the error points to the start of the condition.
    int32_t line = Tok.Line, column = Tok.Column;
    Expr* e = Expression();
    if (e->Type->Kind != tkBoolean)
        ErrorAt(line, column, "Boolean expression expected");
    return e;
}

void Compiler::IfStatement()
{
    Expect(kwIf);
    Expr* cond = BooleanCondition();
    Expect(kwThen);
    Label otherwise, end;
    int32_t mark = TempTop;
    // Branches to 'otherwise' when the condition is false. An 'else' goes to the nearest 'if',
    // because the inner Statement() accepts it first.
    Condition(cond, false, otherwise);
    PopTemps(mark);
    Statement();
    if (Accept(kwElse)) {
        JumpTo(end);
        Bind(otherwise);
        Statement();
        Bind(end);
    } else {
        Bind(otherwise);
    }
}

void Compiler::WhileStatement()
{
    Expect(kwWhile);
    Expr* cond = BooleanCondition();
    Expect(kwDo);
    Label top, test, end;
    // The condition is parsed before the body but emitted after it, so the loop is entered at the
    // test and each turn needs just one conditional branch. The expression must therefore stay
    // valid while the body is parsed.
    JumpTo(test);
    Bind(top);
    // Break goes to the first label, Continue to the second; the count of open try blocks tells
    // JumpOut() which of them lie inside the loop.
    Loops.push_back({&end, &test, Trys.size()});
    Statement();
    Loops.pop_back();
    Bind(test);
    // Compiling the body has moved the position on, so it is set back to the condition.
    MarkPosition(cond->Line, cond->Column);
    int32_t mark = TempTop;
    Condition(cond, true, top);
    PopTemps(mark);
    Bind(end);
}

void Compiler::RepeatStatement()
{
    Expect(kwRepeat);
    Label top, test, end;
    Bind(top);
    Loops.push_back({&end, &test, Trys.size()});
    StatementList(kwUntil);
    Loops.pop_back();
    Expect(kwUntil);
    // Continue lands here and still evaluates the condition. The body runs at least once, and a
    // false condition goes back to the top.
    Bind(test);
    Expr* cond = BooleanCondition();
    int32_t mark = TempTop;
    Condition(cond, false, top);
    PopTemps(mark);
    Bind(end);
}

void Compiler::ForStatement()
{
    Expect(kwFor);
    int32_t line = Tok.Line, column = Tok.Column;
    Symbol* s = Lookup(Tok.Text);
    if (s == nullptr || s->Kind != syVar || s->ByRef || s->ReadOnly || !s->Type->IsOrdinal())
        ErrorAt(line, column, "for loop needs a simple ordinal variable");
    Next();
    Expect(tkAssign);
    Expr* var = NewExpr(exVar, s->Type);
    var->Sym = s;
    Expr* first = Convert(Expression(), s->Type, "for loop");
    bool up = Tok.Kind == kwTo;
    if (!up && Tok.Kind != kwDownto)
        Error("'to' or 'downto' expected");
    Next();
    Expr* last = Convert(Expression(), s->Type, "for loop");
    Expect(kwDo);
    // A local variable, or a global in the main program, sits in a frame slot and counts by
    // itself. In other routines a temporary counts and is copied to the global at the start of
    // each turn.
    bool direct = !s->Global || InMain;
    int32_t counter = direct ? s->Slot : PushTemps(1);
    // The limit is computed once and kept. Neither it nor a separate counter is popped here; they
    // must outlive the body, and the enclosing Statement() frees them.
    int32_t limit = PushTemps(1);
    ValueInto(first, counter);
    ValueInto(last, limit);
    Label top, next, end;
    // Skip the loop when it has no turn: limit < first going up, first < limit going down.
    EmitBranch(opJLtI, up ? limit : counter, up ? counter : limit, end);
    Bind(top);
    if (!direct)
        Emit(opStoreGlobal, s->Slot, counter);
    Loops.push_back({&end, &next, Trys.size()});
    Statement();
    Loops.pop_back();
    // Continue comes here, so the step and the limit test are not skipped.
    Bind(next);
    Emit(up ? opForUp : opForDown, counter, limit, top.Pc, LoopWeight(top.Pc));
    Bind(end);
}

void Compiler::CaseStatement()
{
    Expect(kwCase);
    int32_t line = Tok.Line, column = Tok.Column;
    Expr* selector = Expression();
    if (!selector->Type->IsOrdinal())
        ErrorAt(line, column, "ordinal case selector expected");
    Expect(kwOf);
    // The selector is evaluated once into a temporary, and the labels are then compared with it in
    // source order.
    int32_t sel = PushTemps(1);
    ValueInto(selector, sel);
    Label end;
    std::vector<std::pair<int64_t, int64_t>> seen;
    while (Tok.Kind != kwElse && Tok.Kind != kwEnd && !IsIdent("otherwise")) {
        Label body, next;
        do {
            int32_t ll = Tok.Line, lc = Tok.Column;
            ConstValue lo = ParseConstExpr();
            ConstValue hi = lo;
            if (Accept(tkDotDot))
                hi = ParseConstExpr();
            if (!Assignable(selector->Type->IsInteger() ? TInt64 : selector->Type, lo.Type) ||
                !Assignable(selector->Type->IsInteger() ? TInt64 : selector->Type, hi.Type))
                ErrorAt(ll, lc, "case label of the selector's type expected");
            // Two ranges overlap when each starts no later than the other ends: after 1..5 the
            // label 4 is refused, as 4 <= 5 and 4 >= 1.
            for (const auto& [a, b] : seen)
                if (lo.I <= b && hi.I >= a)
                    ErrorAt(ll, lc, "duplicate case label");
            seen.emplace_back(lo.I, hi.I);
            auto jump = [&](Opcode k, Opcode wide, int64_t value, Label& label) {
                // Values that fit in 32 bits go straight into the instruction; larger ones are
                // first loaded into a slot and compared by the wide opcode.
                if (value >= INT32_MIN && value <= INT32_MAX) {
                    EmitBranch(k, sel, static_cast<int32_t>(value), label);
                } else {
                    ConstValue v;
                    v.I = value;
                    int32_t t = ConstValueTo(v, TInt64, -1);
                    EmitBranch(wide, sel, t, label);
                }
            };
            if (lo.I == hi.I) {
                jump(opJEqKI, opJEqI, lo.I, body);
            } else {
                // For 3..7 a selector below 3 skips ahead, and of the rest those up to 7 go to the
                // body. Anything else falls through to the next label.
                Label skip;
                jump(opJLtKI, opJLtI, lo.I, skip);
                if (hi.I >= INT32_MIN && hi.I <= INT32_MAX) {
                    EmitBranch(opJLeKI, sel, static_cast<int32_t>(hi.I), body);
                } else {
                    ConstValue v;
                    v.I = hi.I;
                    EmitBranch(opJLeI, sel, ConstValueTo(v, TInt64, -1), body);
                }
                Bind(skip);
            }
        } while (Accept(tkComma));
        Expect(tkColon);
        // Reached when no label of this branch matched; the body is entered only by the jumps
        // above.
        JumpTo(next);
        Bind(body);
        Statement();
        // Leaves the whole statement, so one branch never runs into the next.
        JumpTo(end);
        Bind(next);
        if (!Accept(tkSemicolon))
            break;
    }
    // The comma expression consumes 'otherwise' only after it has been recognised, since Accept()
    // handles just the reserved word.
    if (Accept(kwElse) || (IsIdent("otherwise") && (Next(), true)))
        StatementList(kwEnd);
    Expect(kwEnd);
    Bind(end);
}

void Compiler::TryStatement()
{
    Expect(kwTry);
    Label handler, end;
    Emit(opTry, -1);
    // opTry is emitted with -1 as its target, and its index is registered by hand so that binding
    // the handler label fills in the address.
    handler.Patches.push_back(static_cast<int32_t>(P.Code.size()) - 1);
    TType* exceptionType = ExceptionType();
    int32_t message = ManagedTemp(TString);
    Label finallyLabel;
    // The action slot is a fixed one, because a temporary could be reused before the end of the
    // block reads it. Whether 'except' or 'finally' follows is not known yet, so jumps in the body
    // aim at the same label in both cases.
    Trys.push_back({AllocFixed(TInteger, false), &finallyLabel, {}});
    StatementList(kwExcept, kwFinally);
    // Jumps out of the body registered their actions while it was parsed.
    TryContext ctx = Trys.back();
    // From here on the block no longer catches jumps: those in the handler or the finally code,
    // and those made again by FinishJumps(), go to the outer context.
    Trys.pop_back();
    if (Tok.Kind != kwFinally) {
        Expect(kwExcept);
        // The normal end of the body: the record is removed and the handler jumped over.
        Emit(opEndTry);
        JumpTo(end);
        Bind(handler);
        Emit(opExceptText, message);
        // Lets a bare 'raise' find the message of the innermost handler.
        ExceptSlots.push_back(message);
        if (IsIdent("on")) {
            bool first = true;
            while (IsIdent("on")) {
                Next();
                // Each 'on' clause has its own scope, so its variable is visible only in that
                // handler.
                Scopes.emplace_back();
                std::string name = ExpectIdent();
                // The first name is a variable only if a colon follows; in "on Exception do" it is
                // the class.
                if (Accept(tkColon)) {
                    Symbol* e = NewSymbol(syVar, name);
                    e->Type = exceptionType;
                    // The variable shares the message's slot. This works because the Exception
                    // record has a single field, at offset 0.
                    e->Slot = message;
                    e->ReadOnly = true;
                    Declare(e, Tok.Line, Tok.Column);
                    ExpectIdent();
                }
                Expect(kwDo);
                Statement();
                Scopes.pop_back();
                if (first)
                    JumpTo(end);
                first = false;
                if (!Accept(tkSemicolon))
                    break;
            }
            if (Accept(kwElse))
                StatementList(kwEnd);
        } else {
            StatementList(kwEnd);
        }
        ExceptSlots.pop_back();
        Expect(kwEnd);
        // Control gets to this label only by a jump out of the body; the normal path and the
        // handler pass over it.
        if (!ctx.Jumps.empty()) {
            JumpTo(end);
            Bind(finallyLabel);
            FinishJumps(ctx);
        }
        Bind(end);
        return;
    }
    // A finally block: the body's own jumps were emitted before its action slot existed.
    Expect(kwFinally);
    Emit(opEndTry);
    // Three ways meet at the finally code: a normal end with action 0, an exception with action 1,
    // and jumps with 2 and up, which set the slot themselves.
    Emit(opLoadInt, ctx.ActionSlot, 0);
    JumpTo(finallyLabel);
    Bind(handler);
    Emit(opExceptText, message);
    Emit(opLoadInt, ctx.ActionSlot, 1);
    Bind(finallyLabel);
    StatementList(kwEnd);
    Expect(kwEnd);
    Label reraise;
    // Tested only after the finally code has run. Action 0 matches neither this nor any test in
    // FinishJumps() and goes on to the end.
    EmitBranch(opJEqKI, ctx.ActionSlot, 1, reraise);
    FinishJumps(ctx);
    JumpTo(end);
    Bind(reraise);
    Emit(opRaise, message);
    Bind(end);
}

// The jumps that left a try body, made again from outside the block.
void Compiler::FinishJumps(const TryContext& ctx)
{
    for (size_t k = 0; k < ctx.Jumps.size(); ++k) {
        Label skip;
        // With the jumps Exit and Break recorded, action 2 makes the Exit and action 3 the Break.
        // If another try block encloses this one, JumpOut() registers the jump there in turn, so
        // blocks are left from the inside out.
        EmitBranch(opJNeKI, ctx.ActionSlot, 2 + static_cast<int32_t>(k), skip);
        JumpOut(ctx.Jumps[k]);
        Bind(skip);
    }
}

void Compiler::RaiseStatement()
{
    int32_t line = Tok.Line, column = Tok.Column;
    Expect(kwRaise);
    // A bare 'raise' is recognised by the token after it and raises the innermost handler's
    // message again.
    if (Tok.Kind == tkSemicolon || Tok.Kind == kwEnd || Tok.Kind == kwElse || Tok.Kind == kwUntil) {
        if (ExceptSlots.empty())
            ErrorAt(line, column, "'raise' alone is allowed only in an except block");
        Emit(opRaise, ExceptSlots.back());
        return;
    }
    // raise <class>.Create(message): there are no classes, only the message counts.
    ExpectIdent();
    Expect(tkDot);
    if (!IsIdent("create"))
        Error("'Create' expected");
    Next();
    Expect(tkLParen);
    Expr* message = Convert(Expression(), TString, "raise");
    Expect(tkRParen);
    // Parsing the message has moved on, so the position is set back to 'raise' before the code for
    // it is emitted.
    MarkPosition(line, column);
    int32_t slot = OwnedRef(message);
    Emit(opRaise, slot);
}

TType* Compiler::ExceptionType()
{
    // Built on first use and then shared, so that every handler sees the same type. The fields
    // must be in place before FinishManaged() is called.
    if (TException == nullptr) {
        TException = P.NewType(tkRecord, "Exception");
        TException->Fields.push_back({"message", "Message", TString, 0});
        FinishManaged(TException);
    }
    return TException;
}
}
