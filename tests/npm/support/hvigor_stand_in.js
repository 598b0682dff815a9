// A stand-in for hvigor, written from its public documentation, for driving
// the plugin in tests: a project node and module nodes with the contexts of
// hvigor-ohos-plugin (app, HAP, HSP, HAR), a registry of tasks per node with
// the packaging and assemble tasks a real build has, `nodesEvaluated`, and
// a small executor that orders tasks by `dependencies` and
// `postDependencies` (arrays only: hvigor ignores anything else there) and
// fails on a cycle or a name no node has.
'use strict';

const path = require('path');

// The plugin ids the stand-in's contexts answer to: not the documented
// values, so that a test sees whether the plugin took them from
// OhosPluginId.
const kStandInPluginIds = Object.freeze({
  OHOS_APP_PLUGIN: 'stand-in.app',
  OHOS_HAP_PLUGIN: 'stand-in.hap',
  OHOS_HSP_PLUGIN: 'stand-in.hsp',
  OHOS_HAR_PLUGIN: 'stand-in.har',
});

const kPackageTask = { hap: 'PackageHap', hsp: 'PackageHsp', har: 'PackageHar' };
const kAssembleTask = { hap: 'assembleHap', hsp: 'assembleHsp', har: 'assembleHar' };

class StandInNode {
  constructor(build, name, nodePath, parent) {
    this.build = build;
    this.name = name;
    this.nodePath = nodePath;
    this.parent = parent;
    this.children = [];
    this.contexts = new Map();
    this.tasks = new Map();
  }

  getNodeName() {
    return this.name;
  }

  getNodePath() {
    return this.nodePath;
  }

  getParentNode() {
    return this.parent;
  }

  subNodes(callback) {
    for (const child of this.children) callback(child);
  }

  getContext(pluginId) {
    const context = this.contexts.get(pluginId);
    return typeof context === 'function' ? context() : context;
  }

  registerTask(task) {
    if (!task || typeof task.name !== 'string' || typeof task.run !== 'function') {
      throw new Error(`${this.label()}: a task needs a name and a run function`);
    }
    if (this.tasks.has(task.name)) throw new Error(`${this.taskPath(task.name)}: registered twice`);
    this.tasks.set(task.name, {
      node: this,
      name: task.name,
      run: task.run,
      dependencies: Array.isArray(task.dependencies) ? [...task.dependencies] : [],
      postDependencies: Array.isArray(task.postDependencies) ? [...task.postDependencies] : [],
    });
  }

  // As hvigor's log names tasks: "::PackageApp", ":entry:default@PackageHap".
  taskPath(name) {
    return `${this.parent ? `:${this.name}` : ':'}:${name}`;
  }

  label() {
    return this.parent ? `module ${this.name}` : 'the project';
  }
}

// A build of the project at `projectPath`: `modules` lists
// { name, dir (relative), kind: 'hap'|'hsp'|'har', targets }.
class StandInBuild {
  constructor({ projectPath, product = 'default', buildMode = 'release', modules, pluginIds = kStandInPluginIds }) {
    this.pluginIds = pluginIds;
    this.product = product;
    this.buildMode = buildMode;
    this.evaluatedCallbacks = [];
    this.executed = [];
    this.root = new StandInNode(this, path.basename(projectPath), projectPath, null);
    const build = this;
    this.hvigor = {
      nodesEvaluated(callback) {
        build.evaluatedCallbacks.push(callback);
      },
      getRootNode() {
        return build.root;
      },
    };
    this.root.contexts.set(pluginIds.OHOS_APP_PLUGIN, {
      getProjectName: () => this.root.name,
      getProjectPath: () => projectPath,
      getBuildRootPath: () => path.join(projectPath, 'build'),
      getBuildProductOutputPath: () => path.join(projectPath, 'build', 'outputs', product),
      getCurrentProduct: () => ({ getProductName: () => product }),
      getBuildMode: () => buildMode,
    });
    for (const m of modules) {
      const dir = path.join(projectPath, m.dir);
      const node = new StandInNode(this, m.name, dir, this.root);
      node.kind = m.kind;
      node.targets = m.targets || ['default'];
      node.contexts.set(pluginIds[`OHOS_${m.kind.toUpperCase()}_PLUGIN`], {
        getModuleName: () => m.name,
        getModulePath: () => dir,
        getBuildMode: () => buildMode,
        targets: (callback) => {
          for (const t of node.targets) {
            callback({
              getTargetName: () => t,
              getBuildTargetOutputPath: () => path.join(dir, 'build', product, 'outputs', t),
              getCurrentProduct: () => ({ getProductName: () => product }),
            });
          }
        },
      });
      this.root.children.push(node);
    }
  }

  module(name) {
    return this.root.children.find((n) => n.name === name);
  }

  nodes() {
    return [this.root, ...this.root.children];
  }

  // hvigor-ohos-plugin's part: the packaging and assemble tasks. Targets
  // other than the test target are the ones a product build packs.
  registerSystemTasks(node) {
    const noop = () => {};
    if (!node.parent) {
      const packs = node.children
        .filter((m) => m.kind !== 'har')
        .flatMap((m) => m.targets.filter((t) => t !== 'ohosTest').map((t) => `${m.name}:${t}@${kPackageTask[m.kind]}`));
      node.tasks.set('PackageApp', { node, name: 'PackageApp', run: noop, dependencies: packs, postDependencies: [] });
      node.registerTask({ name: 'assembleApp', run: noop, dependencies: ['PackageApp'] });
      return;
    }
    for (const t of node.targets) node.registerTask({ name: `${t}@${kPackageTask[node.kind]}`, run: noop });
    node.registerTask({
      name: kAssembleTask[node.kind],
      run: noop,
      dependencies: node.targets.filter((t) => t !== 'ohosTest').map((t) => `${t}@${kPackageTask[node.kind]}`),
    });
  }

  // Reads every node's hvigorfile: the system plugin, then `plugins`
  // (project: the root's list; modules: { name: list }), then the
  // nodesEvaluated callbacks.
  async evaluate({ project = [], modules = {} } = {}) {
    for (const node of this.nodes()) {
      this.registerSystemTasks(node);
      const plugins = node.parent ? modules[node.name] || [] : project;
      for (const plugin of plugins) {
        if (plugin.context !== undefined) node.contexts.set(plugin.pluginId, plugin.context);
        await plugin.apply(node);
      }
    }
    for (const callback of this.evaluatedCallbacks) await callback();
  }

  // A task named from `node`: "name" on that node, "module:name" on another.
  resolve(node, name) {
    const at = name.indexOf(':');
    const owner = at < 0 ? node : this.module(name.slice(0, at));
    const task = owner && owner.tasks.get(at < 0 ? name : name.slice(at + 1));
    if (!task) throw new Error(`${node.taskPath('')}: no task ${name} to depend on`);
    return task;
  }

  // Every task a task waits for: its dependencies, and each task that
  // names it among its postDependencies.
  edges() {
    const before = new Map();
    for (const node of this.nodes()) for (const task of node.tasks.values()) before.set(task, []);
    for (const node of this.nodes()) {
      for (const task of node.tasks.values()) {
        for (const d of task.dependencies) before.get(task).push(this.resolve(node, d));
        for (const p of task.postDependencies) before.get(this.resolve(node, p)).push(task);
      }
    }
    return before;
  }

  // As `hvigorw <names>`: each name on every node that has it, after
  // everything it waits for, one task at a time. Resolves with the tasks
  // run, in order ("::PackageApp"); rejects with the first task's failure.
  async run(...names) {
    const before = this.edges();
    const order = [];
    const state = new Map();
    const visit = (task, trail) => {
      if (state.get(task) === 'done') return;
      if (state.get(task) === 'visiting') {
        throw new Error(`task cycle: ${[...trail, task].map((t) => t.node.taskPath(t.name)).join(' -> ')}`);
      }
      state.set(task, 'visiting');
      for (const b of before.get(task)) visit(b, [...trail, task]);
      state.set(task, 'done');
      order.push(task);
    };
    for (const name of names) {
      const found = this.nodes().filter((n) => n.tasks.has(name));
      if (found.length === 0) throw new Error(`no task ${name}`);
      for (const node of found) visit(node.tasks.get(name), []);
    }
    this.executed = [];
    for (const task of order) {
      this.executed.push(task.node.taskPath(task.name));
      await task.run({ taskName: task.name });
    }
    return this.executed;
  }
}

module.exports = { StandInBuild, kStandInPluginIds };
