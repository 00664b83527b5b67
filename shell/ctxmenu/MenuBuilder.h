#pragma once

// Menu builders of the context-menu module: each inserts the items of one kind of menu.

#include "shell/ctxmenu/MenuChoice.h"

#include "platform/shellabi/ShellAbi.h"

#include <QString>

#include <memory>

class MainProcessBridge;

/// The module's item bitmap: loaded once, freed when the module unloads, so menus shown after
/// a builder is gone still have it.
HBITMAP moduleMenuBitmap();

class MenuBuilder
{
public:
    MenuBuilder();
    virtual ~MenuBuilder() = default;
    /// Inserts at position, command ids from firstId; false when the main insertion failed.
    virtual bool buildMenu(HMENU menu, UINT position, UINT firstId) = 0;

protected:
    bool addSeparator(HMENU menu, UINT position);
    bool addMenuItem(HMENU menu, UINT position, UINT id, const QString &text);
    bool addSubmenu(HMENU menu, UINT position, UINT id, const QString &text, HMENU submenu);
    bool addSubmenuItem(HMENU submenu, UINT position, UINT id, const QString &text);

    /// The submenu named after the brand, holding the choice's commands, between two separators.
    bool buildSubmenu(HMENU menu, UINT position, UINT firstId, const MenuChoice &choice);
    /// One command item with the bitmap, between two separators.
    bool buildSingleItem(HMENU menu, UINT position, UINT firstId, int command);

    HBITMAP m_bitmap;
};

class MediaFolderMenu : public MenuBuilder
{
public:
    explicit MediaFolderMenu(const ToolsOptions &options) : m_options(options) {}
    bool buildMenu(HMENU menu, UINT position, UINT firstId) override;

private:
    ToolsOptions m_options;
};

class MediaFileMenu : public MenuBuilder
{
public:
    explicit MediaFileMenu(const ToolsOptions &options) : m_options(options) {}
    bool buildMenu(HMENU menu, UINT position, UINT firstId) override;

private:
    ToolsOptions m_options;
};

class PrivateFileMenu : public MenuBuilder
{
public:
    bool buildMenu(HMENU menu, UINT position, UINT firstId) override;
};

class StartMainAppMenu : public MenuBuilder
{
public:
    bool buildMenu(HMENU menu, UINT position, UINT firstId) override;
};

class EmptyMenu : public MenuBuilder
{
public:
    bool buildMenu(HMENU, UINT, UINT) override { return true; }
};

class MenuBuilderFactory
{
public:
    virtual ~MenuBuilderFactory() = default;
    virtual std::unique_ptr<MenuBuilder> createMenuBuilder(const QString &firstPath, int count) = 0;
};

class MediaMenuBuilderFactory : public MenuBuilderFactory
{
public:
    explicit MediaMenuBuilderFactory(MainProcessBridge *bridge) : m_bridge(bridge) {}
    std::unique_ptr<MenuBuilder> createMenuBuilder(const QString &firstPath, int count) override;

private:
    MainProcessBridge *m_bridge;
};
