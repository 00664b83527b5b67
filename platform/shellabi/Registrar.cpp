/*
 * Runs a registration script against the registry store, either to add its keys or to take them
 * out. The text is split into tokens, a recursive parser turns these into a tree of nodes per
 * root, and one of two recursive walks applies the tree to the store. Syntax and hive names are
 * checked for the whole script before the walk starts, so a malformed script changes no key. A
 * store error during the walk ends it and leaves the earlier changes in place.
 */
#include "platform/shellabi/Registrar.h"

#include "platform/registry/RegistryStore.h"

#include <cctype>
#include <cerrno>
#include <memory>
#include <vector>

namespace ShellAbi {
namespace {

using Nembrik::RegistryHive;
using Nembrik::RegistryStore;

enum class Modifier { None, NoRemove, ForceRemove, Delete };

// One key or one value of the script. For a value, text is its data and children stays empty; for
// a key, text is the default value and counts only when hasDefault is set.
struct Node
{
    bool isValue = false;
    Modifier modifier = Modifier::None;
    std::string name;
    bool hasDefault = false;
    std::string text;
    std::vector<Node> children;
};

struct Root
{
    std::string hiveName;
    std::vector<Node> keys;
};

struct Token
{
    enum Kind { Word, Quoted, Open, Close, Equals } kind;
    std::string text;
};

// Returns false for a quote that is never closed or a braced name without its closing brace.
bool tokenize(const std::string &script, std::vector<Token> &tokens)
{
    std::size_t i = 0;
    const std::size_t n = script.size();
    // The cast matters: isspace is undefined for negative values, which a plain char can hold for
    // bytes above 127.
    auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (i < n) {
        const char c = script[i];
        if (isSpace(c)) {
            ++i;
        } else if (c == '\'') {
            std::string text;
            ++i;
            for (;;) {
                if (i >= n)
                    return false;
                if (script[i] == '\'') {
                    // A doubled quote inside quoted text stands for one quote, so 'it''s' gives
                    // it's, while '' alone gives an empty token.
                    if (i + 1 < n && script[i + 1] == '\'') {
                        text += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += script[i++];
            }
            tokens.push_back({Token::Quoted, text});
        } else if (c == '{' && (i + 1 >= n || isSpace(script[i + 1]))) {
            // Only a brace followed by white space or the end of the script opens a block; "{ABC}"
            // is read as a name further down.
            tokens.push_back({Token::Open, "{"});
            ++i;
        } else if (c == '}') {
            tokens.push_back({Token::Close, "}"});
            ++i;
        } else if (c == '=') {
            tokens.push_back({Token::Equals, "="});
            ++i;
        } else {
            // A bare word; "{GUID}" names run to their closing brace.
            const std::size_t start = i;
            if (c == '{') {
                const std::size_t close = script.find('}', i);
                if (close == std::string::npos)
                    return false;
                i = close + 1;
            } else {
                // Stopping at these characters lets tokens touch: X=s'1' gives the word X, an
                // equals sign, the word s and the quoted 1.
                while (i < n && !isSpace(script[i]) && script[i] != '=' && script[i] != '\'' && script[i] != '{' &&
                       script[i] != '}')
                    ++i;
            }
            tokens.push_back({Token::Word, script.substr(start, i - start)});
        }
    }
    return true;
}

// Recursive descent without backtracking: m_pos is the next unread token, and a false result
// abandons the whole parse. Tokens and options are held by reference and must outlive the parser.
class Parser
{
public:
    Parser(const std::vector<Token> &tokens, const RegistrarOptions &options) : m_tokens(tokens), m_options(options) {}

    bool parse(std::vector<Root> &roots)
    {
        while (m_pos < m_tokens.size()) {
            Root root;
            if (!word(root.hiveName) || !expect(Token::Open))
                return false;
            if (!parseBlock(root.keys))
                return false;
            roots.push_back(std::move(root));
        }
        return true;
    }

private:
    // The caller has already consumed the opening brace. Running out of tokens ends the loop too,
    // and expect then reports the unclosed block.
    bool parseBlock(std::vector<Node> &nodes)
    {
        while (m_pos < m_tokens.size() && m_tokens[m_pos].kind != Token::Close) {
            Node node;
            if (!parseNode(node))
                return false;
            nodes.push_back(std::move(node));
        }
        return expect(Token::Close);
    }

    bool parseNode(Node &node)
    {
        std::string first;
        if (!name(first))
            return false;
        // name() has just moved past a token, so m_pos - 1 is valid. Looking at its kind lets a
        // quoted 'val' still serve as a key name.
        if (equalsNoCase(first, "val") && m_tokens[m_pos - 1].kind == Token::Word) {
            node.isValue = true;
            return name(node.name) && expect(Token::Equals) && typedText(node.text);
        }
        const std::pair<const char *, Modifier> modifiers[] = {
            {"NoRemove", Modifier::NoRemove}, {"ForceRemove", Modifier::ForceRemove}, {"Delete", Modifier::Delete}};
        node.name = first;
        // Modifiers are recognised only as bare words. ForceRemove {ABC} = s 'Foo' gives the
        // modifier, the key {ABC} and the default Foo, whereas a quoted 'Delete' is a key of that
        // name.
        if (m_tokens[m_pos - 1].kind == Token::Word) {
            for (const auto &modifier : modifiers) {
                if (equalsNoCase(first, modifier.first)) {
                    node.modifier = modifier.second;
                    if (!name(node.name))
                        return false;
                    break;
                }
            }
        }
        // Checked after replacement, so a placeholder that expands to nothing is refused as well.
        if (!isKeyName(node.name))
            return false;
        if (peek(Token::Equals)) {
            ++m_pos;
            if (!typedText(node.text))
                return false;
            node.hasDefault = true;
        }
        if (peek(Token::Open)) {
            ++m_pos;
            return parseBlock(node.children);
        }
        return true;
    }

    // String data is the one type accepted: a bare s in either case, then the text.
    bool typedText(std::string &text)
    {
        std::string type;
        if (!word(type) || !equalsNoCase(type, "s"))
            return false;
        return name(text);
    }

    // Takes a bare or quoted token and expands its placeholders. word() takes bare tokens only and
    // leaves them as written, so hive names are not expanded.
    bool name(std::string &out)
    {
        if (m_pos >= m_tokens.size() || (m_tokens[m_pos].kind != Token::Word && m_tokens[m_pos].kind != Token::Quoted))
            return false;
        out = replaced(m_tokens[m_pos++].text);
        return true;
    }

    bool word(std::string &out)
    {
        if (!peek(Token::Word))
            return false;
        out = m_tokens[m_pos++].text;
        return true;
    }

    bool peek(Token::Kind kind) const { return m_pos < m_tokens.size() && m_tokens[m_pos].kind == kind; }

    bool expect(Token::Kind kind)
    {
        if (!peek(kind))
            return false;
        ++m_pos;
        return true;
    }

    // Expands %NAME% from the options; inserted text is not scanned again, and a lone percent sign
    // stays.
    std::string replaced(const std::string &text) const
    {
        std::string out;
        std::size_t i = 0;
        while (i < text.size()) {
            const std::size_t start = text.find('%', i);
            if (start == std::string::npos)
                break;
            const std::size_t end = text.find('%', start + 1);
            if (end == std::string::npos)
                break;
            out += text.substr(i, start - i);
            const auto found = m_options.replacements.find(text.substr(start + 1, end - start - 1));
            if (found != m_options.replacements.end()) {
                out += found->second;
                i = end + 1;
            } else {
                // For an unknown name only the first percent sign is passed over, since the second
                // may open a real placeholder: with B mapped to 2, "%A%B%" becomes "%A2".
                out += '%';
                i = start + 1;
            }
        }
        return out + text.substr(i);
    }

    // The store reads an empty segment of a key path as no step: '' or '\' would name the
    // parent, so Delete '' under HKCR would delete all of Software\Classes.
    static bool isKeyName(const std::string &name)
    {
        std::size_t start = 0;
        for (;;) {
            // An end equal to start means a leading or doubled backslash; a start at the end of
            // the text means an empty name or a trailing backslash. "A\B" passes, "A\" does not.
            const std::size_t end = name.find('\\', start);
            if (end == start || start == name.size())
                return false;
            if (end == std::string::npos)
                return true;
            start = end + 1;
        }
    }

    static bool equalsNoCase(const std::string &a, const char *b)
    {
        const std::string other(b);
        if (a.size() != other.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(other[i])))
                return false;
        return true;
    }

    const std::vector<Token> &m_tokens;
    const RegistrarOptions &m_options;
    std::size_t m_pos = 0;
};

struct Target
{
    RegistryStore *store;
    std::string prefix;
};

// Hive names are matched with their case. perUser matters only for HKCR, which is mapped to
// Software\Classes in the user's or the machine's hive.
bool resolveRoot(const std::string &name, bool perUser, Target &target)
{
    auto is = [&](const char *a, const char *b) { return name == a || name == b; };
    if (is("HKCR", "HKEY_CLASSES_ROOT")) {
        target = {&RegistryStore::forHive(perUser ? RegistryHive::CurrentUser : RegistryHive::LocalMachine),
                  "Software\\Classes"};
    } else if (is("HKCU", "HKEY_CURRENT_USER")) {
        target = {&RegistryStore::forHive(RegistryHive::CurrentUser), ""};
    } else if (is("HKLM", "HKEY_LOCAL_MACHINE")) {
        target = {&RegistryStore::forHive(RegistryHive::LocalMachine), ""};
    } else {
        return false;
    }
    return true;
}

// An empty parent adds no backslash, so the keys of HKCU and HKLM start at the top of their hive.
std::string join(const std::string &parent, const std::string &name)
{
    return parent.empty() ? name : parent + "\\" + name;
}

// A tree that is already absent counts as removed, so unregistering twice succeeds.
HRESULT removeTree(RegistryStore &store, const std::string &path)
{
    const int error = store.deleteTree(path);
    return error == 0 || error == ENOENT ? S_OK : hresultFromErrno(error);
}

// Walks the nodes in script order and creates a key before its default value and children. The
// first failure ends the walk.
HRESULT registerKeys(RegistryStore &store, const std::string &parent, const std::vector<Node> &nodes)
{
    for (const Node &node : nodes) {
        if (node.isValue) {
            // A value belongs to the enclosing key, which the caller created before descending;
            // directly under a root it goes to the root's prefix.
            if (!store.setValue(parent, node.name, node.text))
                return E_FAIL;
            continue;
        }
        const std::string path = join(parent, node.name);
        if (node.modifier == Modifier::Delete) {
            const HRESULT hr = removeTree(store, path);
            if (FAILED(hr))
                return hr;
            continue;
        }
        // Clearing the old tree first keeps subkeys and values of an earlier registration from
        // surviving beside the new ones.
        if (node.modifier == Modifier::ForceRemove) {
            const HRESULT hr = removeTree(store, path);
            if (FAILED(hr))
                return hr;
        }
        if (!store.createKey(path))
            return E_FAIL;
        if (node.hasDefault && !store.setValue(path, "", node.text))
            return E_FAIL;
        const HRESULT hr = registerKeys(store, path, node.children);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// NoRemove keys stay and are only descended into; other keys go with their whole tree, including
// content the script doesn't list. With NoRemove CLSID { {ABC} }, CLSID\{ABC} is deleted and CLSID
// is kept.
HRESULT unregisterKeys(RegistryStore &store, const std::string &parent, const std::vector<Node> &nodes)
{
    for (const Node &node : nodes) {
        if (node.isValue)
            continue;
        const std::string path = join(parent, node.name);
        const HRESULT hr = node.modifier == Modifier::NoRemove ? unregisterKeys(store, path, node.children)
                                                               : removeTree(store, path);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

} // namespace

HRESULT runRegistryScript(const std::string &script, bool doRegister, const RegistrarOptions &options)
{
    std::vector<Token> tokens;
    std::vector<Root> roots;
    if (!tokenize(script, tokens) || !Parser(tokens, options).parse(roots))
        return E_INVALIDARG;
    // Resolved for all roots before the first change, and kept in the order of roots because the
    // loop below pairs the two by index.
    std::vector<Target> targets;
    for (const Root &root : roots) {
        Target target {};
        if (!resolveRoot(root.hiveName, options.perUser, target))
            return E_INVALIDARG;
        targets.push_back(target);
    }
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const HRESULT hr = doRegister ? registerKeys(*targets[i].store, targets[i].prefix, roots[i].keys)
                                      : unregisterKeys(*targets[i].store, targets[i].prefix, roots[i].keys);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

} // namespace ShellAbi
