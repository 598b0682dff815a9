// Types of vantrel-cli/hvigor. The few hvigor types the plugin meets are
// declared here, as hvigor's documentation gives them, so that the package
// needs none of hvigor's own at compile time.

/** An hvigor node: the project (root) or one module. */
export interface HvigorNode {
  getNodeName(): string;
  getNodePath(): string;
  subNodes(callback: (node: HvigorNode) => void): void;
  getContext(pluginId: string): any;
  registerTask(task: {
    name: string;
    run(taskContext?: any): void | Promise<void>;
    dependencies?: string[];
    postDependencies?: string[];
  }): void;
}

/** An hvigor plugin, as `plugins` in an hvigorfile takes it. */
export interface HvigorPlugin {
  pluginId: string;
  apply(node: HvigorNode): void | Promise<void>;
  context?(): any;
}

export interface VantrelUploadOptions {
  /** The service's base address; default: VANTREL_BEACON or the configuration file. */
  beacon?: string;
  /** The application's token at the service; default: VANTREL_APP_TOKEN or the configuration file. */
  appToken?: string;
  /**
   * The access token; default: VANTREL_TOKEN or the configuration file.
   * Handed to vantrel-cli through its environment, never on its command line.
   */
  token?: string;
  /** The build modes to upload for; default: ['release']. */
  buildModes?: string[];
  /**
   * Fail the build when the debug information did not reach the service
   * (VANTREL_STRICT=1 for the run): true or false, or one of the words
   * VANTREL_STRICT takes (1, true, yes, on; 0, false, no, off). Default: off.
   */
  strict?: boolean | string;
  /**
   * The bundle's folder, relative to the project folder; default:
   * vantrel-cli/<product> (project) or vantrel-cli/<module>/<target>
   * (module) inside the project's build folder.
   */
  output?: string;
  /** The build ID; default: the vantrel_build_id entry of AppScope/app.json5. */
  buildId?: string;
  /** Remove the bundle once it is uploaded. */
  removeOutput?: boolean;
  /** Write the run's JSON summary here (VANTREL_SUMMARY_FILE), relative to the project folder. */
  summaryFile?: string;
}

/**
 * The plugin. In the project's hvigorfile.ts it uploads the app inside
 * assembleApp, after PackageApp; in a HAP or HSP module's, each target
 * inside assembleHap (assembleHsp), after its package task.
 */
export declare function vantrelUpload(options?: VantrelUploadOptions): HvigorPlugin;
