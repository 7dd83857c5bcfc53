/*
 * Turns filter text into an expression tree by recursive descent with one token of lookahead.
 * advance() puts the next token in token_; each parse step looks at it, consumes what belongs to
 * it and leaves token_ on the first token after. Precedence comes from the order of calls:
 * alternatives are made of conjunctions, and those of negations, parentheses or single tests.
 * Failure travels up as a null pointer or false, while its place and message wait in the caller's
 * error object.
 */
#include "host/filter/parser.h"

#include <cctype>
#include <optional>
#include <string>

#include "host/core/printable.h"

namespace mgdump::filter {

namespace {

enum class TokenKind { end, word, string, punct };

struct Token {
    TokenKind kind = TokenKind::end;
    std::size_t offset = 0;
    std::string_view text;  // as written; for a string, with its quotes
};

// Bytes that end a bare word: space, the operators' characters and quotes.
bool ends_word(unsigned char c) {
    if (c <= 0x20 || c >= 0x7f) return true;
    switch (c) {
        case '(':
        case ')':
        case '{':
        case '}':
        case ',':
        case '=':
        case '!':
        case '<':
        case '>':
        case '"':
        case '&':
        case '|':
        case '~': return true;
        default: return false;
    }
}

// A space or an unprintable byte is named by its value, so that the message shows it: a space
// gives byte 0x20.
std::string quoted_character(unsigned char c) {
    if (c >= 0x21 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
    return std::string("byte 0x") + hex_digits[c >> 4] + hex_digits[c & 15];
}

// Keeps a view of the text and a reference to the error, so both must outlive it. After a
// successful advance(), position_ stands just past token_.
class Parser {
public:
    Parser(std::string_view text, FilterError& error) : text_(text), error_(error) {}

    std::unique_ptr<Expression> parse() {
        if (!advance()) return nullptr;
        if (token_.kind == TokenKind::end) return fail(0, "expected a field name: the filter is empty");
        auto expression = parse_any(0);
        if (!expression) return nullptr;
        if (token_.kind != TokenKind::end) {
            if (is_punct(")")) return fail(token_.offset, "unexpected ')' with no '(' before it");
            return fail(token_.offset, "expected '&&', '||' or the end of the filter");
        }
        return expression;
    }

private:
    // Records only the first error, so a later one cannot replace it. The result is null in either
    // case, so a caller that returns a tree can return this call itself; those that return bool
    // add their own false.
    std::unique_ptr<Expression> fail(std::size_t offset, std::string what) {
        if (!failed_) {
            error_.offset = offset;
            error_.what = std::move(what);
            failed_ = true;
        }
        return nullptr;
    }

    // Reads the next token into token_; false (with the error set) on text
    // that is no token.
    bool advance() {
        while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\t' ||
                                            text_[position_] == '\n' || text_[position_] == '\r'))
            ++position_;
        // Set before the end check, so that an end token has the text's length as its offset and
        // errors there point just past the last byte.
        token_ = Token{TokenKind::end, position_, {}};
        if (position_ == text_.size()) return true;
        const std::size_t start = position_;
        const auto c = static_cast<unsigned char>(text_[start]);
        const auto two = text_.substr(start, 2);
        // Two-character operators are tried first, or '<=' would be read as '<' and then fail on a
        // lone '='. At the last byte substr gives one character, which equals none of them.
        if (two == "==" || two == "!=" || two == "<=" || two == ">=" || two == "&&" || two == "||") {
            position_ += 2;
        } else if (c == '(' || c == ')' || c == '{' || c == '}' || c == ',' || c == '<' || c == '>' || c == '!' ||
                   c == '~') {
            position_ += 1;
        } else if (c == '=') {
            fail(start, "unexpected '=': comparisons are written '=='");
            return false;
        } else if (c == '&' || c == '|') {
            fail(start, std::string("unexpected '") + static_cast<char>(c) + "': did you mean '" +
                            static_cast<char>(c) + static_cast<char>(c) + "'?");
            return false;
        } else if (c == '"') {
            return read_string();
        } else if (!ends_word(c)) {
            while (position_ < text_.size() && !ends_word(static_cast<unsigned char>(text_[position_]))) ++position_;
            token_ = Token{TokenKind::word, start, text_.substr(start, position_ - start)};
            return true;
        } else {
            fail(start, "unexpected " + quoted_character(c));
            return false;
        }
        token_ = Token{TokenKind::punct, start, text_.substr(start, position_ - start)};
        return true;
    }

    // A double-quoted string with C escapes, into string_.
    bool read_string() {
        const std::size_t start = position_++;
        string_ = Literal{};
        string_.quoted = true;
        string_.offset = start;
        // text and byte_offsets grow together, so byte i of the value came from byte_offsets[i] in
        // the filter; for an escape that is its backslash. With "a\x41b" at offset 0, the value
        // aAb has the offsets 1, 2 and 6.
        const auto put = [&](char byte, std::size_t at) {
            string_.text.push_back(byte);
            string_.byte_offsets.push_back(at);
        };
        while (true) {
            if (position_ >= text_.size()) {
                fail(start, "expected '\"' to close this string");
                return false;
            }
            const std::size_t at = position_;
            const char c = text_[position_++];
            if (c == '"') break;
            if (c != '\\') {
                put(c, at);
                continue;
            }
            // Without this check a filter that ends in a backslash would be read past its end.
            if (position_ >= text_.size()) {
                fail(start, "expected '\"' to close this string");
                return false;
            }
            const char e = text_[position_++];
            switch (e) {
                case 'n': put('\n', at); break;
                case 'r': put('\r', at); break;
                case 't': put('\t', at); break;
                case 'a': put('\a', at); break;
                case 'b': put('\b', at); break;
                case 'f': put('\f', at); break;
                case 'v': put('\v', at); break;
                case '\\':
                case '"':
                case '\'':
                case '?': put(e, at); break;
                case 'x': {
                    int value = 0, digits = 0;
                    while (digits < 2 && position_ < text_.size() &&
                           std::isxdigit(static_cast<unsigned char>(text_[position_]))) {
                        const char h = text_[position_++];
                        // The OR with 0x20 folds A to F into lower case: \x4A is 4 * 16 + 10 = 74.
                        // At most two digits are taken, so the value fits a byte and \x414 is an
                        // 'A' followed by a '4'.
                        value = value * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                        ++digits;
                    }
                    if (digits == 0) {
                        fail(at, "expected hexadecimal digits after '\\x'");
                        return false;
                    }
                    put(static_cast<char>(value), at);
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {
                        int value = e - '0', digits = 1;
                        while (digits < 3 && position_ < text_.size() && text_[position_] >= '0' &&
                               text_[position_] <= '7') {
                            value = value * 8 + (text_[position_++] - '0');
                            ++digits;
                        }
                        // Three octal digits reach 511: \377 is 255 and fits, while \400 is 256
                        // and is refused rather than cut to a zero byte.
                        if (value > 255) {
                            fail(at, "octal escape '\\" + std::string(text_.substr(at + 1, position_ - at - 1)) +
                                         "' is above \\377");
                            return false;
                        }
                        put(static_cast<char>(value), at);
                        break;
                    }
                    fail(at, "unknown escape " + quoted_character(static_cast<unsigned char>(e)) +
                                 " after '\\' in a string");
                    return false;
            }
        }
        // The token's text keeps its quotes and escapes; the decoded bytes are in string_, where
        // value() finds them.
        token_ = Token{TokenKind::string, start, text_.substr(start, position_ - start)};
        return true;
    }

    bool is_punct(std::string_view p) const { return token_.kind == TokenKind::punct && token_.text == p; }
    bool is_word(std::string_view w) const { return token_.kind == TokenKind::word && token_.text == w; }
    bool is_or() const { return is_punct("||") || is_word("or"); }
    bool is_and() const { return is_punct("&&") || is_word("and"); }

    // Serves both levels: an any chain has all chains as operands, and an all chain has unary
    // expressions, so '&&' binds tighter and a || b && c gives any(a, all(b, c)). A single operand
    // is returned bare and a longer chain becomes one flat node, a && b && c having three
    // operands, so a node made here has at least two. The depth is passed on unchanged: a long
    // chain does not count as nesting.
    std::unique_ptr<Expression> chain(Expression::Kind kind, int depth) {
        const bool any = kind == Expression::Kind::any;
        auto first = any ? parse_all(depth) : parse_unary(depth);
        if (!first) return nullptr;
        if (!(any ? is_or() : is_and())) return first;
        auto joined = std::make_unique<Expression>();
        joined->kind = kind;
        joined->operands.push_back(std::move(first));
        while (any ? is_or() : is_and()) {
            const std::string written(token_.text);
            if (!advance()) return nullptr;
            if (token_.kind == TokenKind::end) return fail(token_.offset, "expected a test after '" + written + "'");
            auto next = any ? parse_all(depth) : parse_unary(depth);
            if (!next) return nullptr;
            joined->operands.push_back(std::move(next));
        }
        return joined;
    }
    std::unique_ptr<Expression> parse_any(int depth) { return chain(Expression::Kind::any, depth); }
    std::unique_ptr<Expression> parse_all(int depth) { return chain(Expression::Kind::all, depth); }

    std::unique_ptr<Expression> parse_unary(int depth) {
        // Bounds the recursion, and with it the stack, for text such as a long run of '('. Each
        // '!' and each '(' adds one to the depth.
        if (depth >= max_nesting)
            return fail(token_.offset, "the filter nests deeper than " + std::to_string(max_nesting) + " levels");
        // Negation takes one unary expression, and a whole comparison is one: !a == 1 means !(a ==
        // 1), while !a && b means (!a) && b.
        if (is_punct("!") || is_word("not")) {
            const std::string written(token_.text);
            if (!advance()) return nullptr;
            if (token_.kind == TokenKind::end) return fail(token_.offset, "expected a test after '" + written + "'");
            auto operand = parse_unary(depth + 1);
            if (!operand) return nullptr;
            auto negation = std::make_unique<Expression>();
            negation->kind = Expression::Kind::negation;
            negation->operands.push_back(std::move(operand));
            return negation;
        }
        if (is_punct("(")) {
            const std::size_t open = token_.offset;
            if (!advance()) return nullptr;
            if (token_.kind == TokenKind::end) return fail(token_.offset, "expected a test after '('");
            auto inner = parse_any(depth + 1);
            if (!inner) return nullptr;
            // At the end of the text the error points back to the '(' that lacks its partner,
            // otherwise to the token in the way.
            if (!is_punct(")")) {
                if (token_.kind == TokenKind::end) return fail(open, "expected ')' to close this '('");
                return fail(token_.offset, "expected ')', '&&' or '||'");
            }
            if (!advance()) return nullptr;
            return inner;
        }
        return parse_test();
    }

    // Nothing when the token is no comparison. contains and in have only a word form, hence their
    // empty punct. A quoted word is a string token and so is never taken for a relation.
    static std::optional<Relation> relation_of(const Token& token) {
        static const struct {
            std::string_view punct, word;
            Relation relation;
        } relations[] = {
            {"==", "eq", Relation::equal},
            {"!=", "ne", Relation::not_equal},
            {"<", "lt", Relation::less},
            {"<=", "le", Relation::less_equal},
            {">", "gt", Relation::greater},
            {">=", "ge", Relation::greater_equal},
            {"", "contains", Relation::contains},
            {"~", "matches", Relation::matches},
            {"", "in", Relation::in},
        };
        for (const auto& r : relations) {
            if (token.kind == TokenKind::punct && !r.punct.empty() && token.text == r.punct) return r.relation;
            if (token.kind == TokenKind::word && token.text == r.word) return r.relation;
        }
        return std::nullopt;
    }

    // The value token_ holds, if it is one.
    std::optional<Literal> value() {
        // A copy, because the next string token overwrites string_.
        if (token_.kind == TokenKind::string) return string_;
        if (token_.kind == TokenKind::word) {
            Literal literal;
            literal.text = std::string(token_.text);
            literal.offset = token_.offset;
            return literal;
        }
        return std::nullopt;
    }

    // After a set member: its range end when ".." follows, in the same word
    // (1..5) or apart ("a" .. "b"); token_ is then past the member.
    bool range_end(Literal& low, std::optional<Literal>& high) {
        const auto rest_of = [&](std::string_view text, std::size_t offset) {
            Literal rest;
            rest.text = std::string(text);
            rest.offset = offset;
            high = std::move(rest);
        };
        // A quoted value is not split, so "a..b" is one member. For 1..5 at offset 10, dots is 1,
        // low becomes 1 and high becomes 5 at offset 13.
        const auto dots = low.quoted ? std::string::npos : low.text.find("..");
        if (dots == 0) {
            fail(low.offset, "expected a value before '..'");
            return false;
        }
        if (!advance()) return false;
        if (dots != std::string::npos) {
            const std::string after = low.text.substr(dots + 2);
            low.text.resize(dots);
            if (!after.empty()) {
                rest_of(after, low.offset + dots + 2);
                return true;
            }
        } else {
            if (token_.kind != TokenKind::word || token_.text.substr(0, 2) != "..") return true;
            const std::size_t offset = token_.offset;
            const std::string_view after = token_.text.substr(2);
            if (!advance()) return false;
            if (!after.empty()) {
                rest_of(after, offset + 2);
                return true;
            }
        }
        // Reached when '..' ended its word, as in 1.. 5 or "a" .. "b", so the range's end is the
        // current token and must still be consumed. The returns above need no such step, as token_
        // is already past the member there.
        auto end = value();
        if (!end) {
            fail(token_.offset, "expected a value after '..'");
            return false;
        }
        high = std::move(*end);
        return advance();
    }

    std::unique_ptr<Expression> parse_test() {
        // Comparison words, and and or are reserved: in a == 1 and in, the error points to the
        // stray word instead of taking it for a field.
        if (token_.kind != TokenKind::word || relation_of(token_) || is_word("and") || is_word("or")) {
            if (token_.kind == TokenKind::end) return fail(token_.offset, "expected a field name");
            return fail(token_.offset, "expected a field name, '!' or '('");
        }
        auto expression = std::make_unique<Expression>();
        Test& test = expression->test;
        test.field = std::string(token_.text);
        test.field_offset = token_.offset;
        if (!advance()) return nullptr;
        const auto relation = relation_of(token_);
        if (!relation) {
            if (token_.kind == TokenKind::word || token_.kind == TokenKind::string)
                return fail(token_.offset,
                            "expected a comparison ('==', '!=', '<', '<=', '>', '>=', contains, "
                            "matches or in), '&&', '||' or the end of the filter");
            return expression;  // a presence test
        }
        test.relation = *relation;
        test.relation_text = std::string(token_.text);
        test.relation_offset = token_.offset;
        if (!advance()) return nullptr;
        // These relations take one value and leave range_ends empty; only a set fills it.
        if (test.relation != Relation::in) {
            auto literal = value();
            if (!literal) return fail(token_.offset, "expected a value after '" + test.relation_text + "'");
            test.values.push_back(std::move(*literal));
            if (!advance()) return nullptr;
            return expression;
        }
        if (!is_punct("{")) return fail(token_.offset, "expected '{' after 'in'");
        const std::size_t open = token_.offset;
        if (!advance()) return nullptr;
        while (!is_punct("}")) {
            if (token_.kind == TokenKind::end) return fail(open, "expected '}' to close this set");
            // Commas are optional: {1 2}, {1, 2} and {1, 2,} read alike. One before the first
            // value falls through to the error below.
            if (is_punct(",") && !test.values.empty()) {
                if (!advance()) return nullptr;
                continue;
            }
            auto literal = value();
            if (!literal) return fail(token_.offset, "expected a value or '}' in the set");
            std::optional<Literal> high;
            if (!range_end(*literal, high)) return nullptr;
            test.values.push_back(std::move(*literal));
            // Pushed for each member, range or not, so that range_ends[i] belongs to values[i]:
            // {1, 3..5} gives the values 1 and 3 with the ends nothing and 5.
            test.range_ends.push_back(std::move(high));
        }
        if (test.values.empty()) return fail(token_.offset, "expected a value: the set is empty");
        if (!advance()) return nullptr;
        return expression;
    }

    std::string_view text_;
    FilterError& error_;
    std::size_t position_ = 0;
    Token token_;
    Literal string_;  // the last string read
    bool failed_ = false;
};

}  // namespace

// The Parser writes to error by reference, so error is declared outside it and moved out only once
// parsing has failed.
Expected<std::unique_ptr<Expression>, FilterError> parse_filter(std::string_view text) {
    FilterError error;
    auto expression = Parser(text, error).parse();
    if (!expression) return unexpected(std::move(error));
    return expression;
}

}  // namespace mgdump::filter
